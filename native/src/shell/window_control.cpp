#include "shell/window_control.h"

#include <chrono>

#include "os/events.h"
#include "os/main_window.h"
#include "platform/taskbar/taskbar_badge.h"
#include "shell/memory_saver.h"
#include "shell/window_geometry.h"

namespace qm {

void focus_main_window(App& app) {
    auto* window = app.os.window;
    if (!window) return;
    window->unminimize();
    restore_bounds_before_showing_maximized(app.states.shell, *window);
    window->show();
    window->set_focus();
    set_webview_memory_target(app, false);
    reapply_taskbar_badge(app);
}

namespace {

// How long a quit waits for the page to write what it has pending.
constexpr std::chrono::milliseconds page_flush_wait{1500};

// The page saves its settings a moment after each change; quitting at once would lose the last
// change. It is told first, writes what is pending and asks to quit again, which ends the program;
// a page that does not answer in time is not waited for.
void exit_after_page_flush(App& app) {
    if (!app.os.events) return app.os.window->exit_application(0);
    app.os.events->emit("quit-requested", Json(nullptr));
    app.os.window->exit_application_after(0, page_flush_wait);
}

}  // namespace

void quit_app(App& app) {
    Shell& shell = app.states.shell;
    // Seen by the close handler: every close after this one is final.
    const bool asked_before = shell.quitting.exchange(true);
    if (app.os.window) capture_window_geometry(shell, *app.os.window);
    save_window_geometry(shell);
    if (!app.os.window) return;
    if (asked_before) return app.os.window->exit_application(0);
    exit_after_page_flush(app);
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
