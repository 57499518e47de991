#include "shell/window_control.h"

#include "os/main_window.h"
#include "platform/taskbar/taskbar_badge.h"

namespace qm {

void focus_main_window(App& app) {
    auto* window = app.os.window;
    if (!window) return;
    window->unminimize();
    window->show();
    window->set_focus();
    reapply_taskbar_badge(app);
}

void quit_app(App& app) { app.states.shell.quitting.store(true); }

}  // namespace qm
