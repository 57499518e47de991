/*
 * Keeps the tray in shell.tray_icon behind its mutex. create_tray stores a tray built from the
 * default state, and update_tray, reached by the tray_update command, rebuilds the menu, tooltip
 * and icon under that same lock. Clicks come back through the spec's callbacks, which focus the
 * window, quit, or pass the item id to the page.
 */
#include "shell/tray.h"

#include "lib/text.h"
#include "os/events.h"
#include "shell/profile_label.h"
#include "shell/tray_menu.h"
#include "shell/window_control.h"

namespace qm {

namespace {

constexpr const char* default_tooltip = "Quillmarch";

}  // namespace

Status create_tray(App& app) {
    os::TrayHost* host = app.os.tray;
    // Having no host is not an error, but a later update_tray then fails with no_tray.
    if (!host) return {};
    os::TraySpec spec;
    spec.id = "main";
    spec.tooltip = profile_label(default_tooltip, app.states.profile.name);
    spec.menu = build_tray_menu(default_tray_state());
    spec.icon = host->default_window_icon();
    spec.menu_on_left_click = false;
    spec.on_menu = [&app](const std::string& id) { on_tray_menu_event(app, id); };
    spec.on_icon = [&app](os::TrayIconEvent event) { on_tray_icon_event(app, event); };
    auto tray = QM_TRY(host->create_tray(std::move(spec)));
    auto& slot = app.states.shell.tray_icon;
    std::lock_guard lock(slot.mutex);
    slot.value = std::move(tray);
    return {};
}

Status update_tray(App& app, const TrayState& state) {
    auto& slot = app.states.shell.tray_icon;
    std::lock_guard lock(slot.mutex);
    if (!slot.value) return fail("no_tray");
    os::TrayIcon& tray = *slot.value;
    QM_TRY_VOID(tray.set_menu(build_tray_menu(state)));
    std::string tooltip = state.tooltip.empty() ? default_tooltip : close_direction_controls(state.tooltip);
    QM_TRY_VOID(tray.set_tooltip(profile_label(tooltip, app.states.profile.name)));
    if (app.os.tray) {
        // The dot is painted over a fresh copy of the host's default icon, so a dot from an
        // earlier state is gone once unread and in_call are both false.
        if (auto base = app.os.tray->default_window_icon()) QM_TRY_VOID(tray.set_icon(tray_icon_image(*base, state)));
    }
    return {};
}

void on_tray_menu_event(App& app, const std::string& id) {
    if (id == "open") return focus_main_window(app);
    if (id == "quit") return quit_app(app);
    // Every other item, such as mute, deafen, status:online or voice:<id>, goes to the page as a
    // tray event carrying its id.
    if (app.os.events) app.os.events->emit("tray", Json(id));
}

void on_tray_icon_event(App& app, os::TrayIconEvent event) {
    if (event == os::TrayIconEvent::left_click) focus_main_window(app);
}

namespace {

Result<Json> tray_update(App& app, CommandCall& call) {
    TrayState state = QM_TRY(call.args.get("state", parse_tray_state));
    QM_TRY_VOID(update_tray(app, state));
    return Json(nullptr);
}

}  // namespace

void register_tray_commands(CommandTable& table) { table.add("tray_update", CommandMode::sync, tray_update); }

}  // namespace qm
