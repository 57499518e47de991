#include "shell/setup.h"

#include "os/main_window.h"

namespace qm {

Status setup(App& app) {
    if (app.os.window && !app.states.profile.start_minimized) app.os.window->show();
    return {};
}

}  // namespace qm
