#include "shell/setup.h"

#include "os/main_window.h"
#include "shell/memory_saver.h"
#include "shell/tray.h"
#include "shell/window_geometry.h"

namespace qm {

Status setup(App& app) {
    QM_TRY_VOID(create_tray(app));
    if (app.os.window) {
        restore_window_geometry(app.states.shell, *app.os.window, app.states.profile.start_minimized);
        if (!start_memory_saver_pass(app)) return fail("failed to spawn thread");
        attach_main_window_events(app);
    }
    return {};
}

}  // namespace qm
