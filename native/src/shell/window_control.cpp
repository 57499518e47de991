#include "shell/window_control.h"

#include "os/main_window.h"
#include "platform/taskbar/taskbar_badge.h"
#include "shell/memory_saver.h"
#include "shell/window_geometry.h"

namespace qm {

void focus_main_window(App& app) {
    auto* window = app.os.window;
    if (!window) return;
    window->unminimize();
    window->show();
    window->set_focus();
    set_webview_memory_target(app, false);
    reapply_taskbar_badge(app);
}

void quit_app(App& app) {
    Shell& shell = app.states.shell;
    // Seen by the close handler: every close after this one is final.
    shell.quitting.exchange(true);
    if (app.os.window) capture_window_geometry(shell, *app.os.window);
    save_window_geometry(shell);
    if (app.os.window) app.os.window->exit_application(0);
}

namespace {

Result<Json> app_quit(App& app, CommandCall&) {
    quit_app(app);
    return Json(nullptr);
}

Result<Json> window_show(App& app, CommandCall&) {
    focus_main_window(app);
    return Json(nullptr);
}

}  // namespace

void register_window_commands(CommandTable& table) {
    table.add("app_quit", CommandMode::sync, app_quit);
    table.add("window_show", CommandMode::sync, window_show);
}

}  // namespace qm
