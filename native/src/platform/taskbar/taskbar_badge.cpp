#include "platform/taskbar/taskbar_badge.h"

#include "platform/taskbar/badge_dot.h"

namespace qm {

void BadgeMemory::remember(bool on, std::string label) {
    m_on.exchange(on);
    std::lock_guard lock(m_mutex);
    m_label = std::move(label);
}

std::string BadgeMemory::label() const {
    std::lock_guard lock(m_mutex);
    return m_label;
}

BadgeMemory& badge_memory() {
    static BadgeMemory memory;
    return memory;
}

Status set_taskbar_overlay(os::TaskbarBadge& taskbar, os::WindowHandle window, bool on, std::string_view label) {
    if (!on) return taskbar.set_overlay(window, std::nullopt, {});
    return taskbar.set_overlay(window, os::BadgeIconPixels(badge_dot()), label);
}

void reapply_taskbar_badge(App& app) {
    os::TaskbarBadge* taskbar = app.os.taskbar;
    if (!app.os.window || !taskbar) return;
    auto window = taskbar->window_handle();
    if (!window) return;
    (void)taskbar->post([taskbar, handle = *window] {
        BadgeMemory& memory = badge_memory();
        if (!memory.on()) return;
        (void)set_taskbar_overlay(*taskbar, handle, true, memory.label());
    });
}

namespace {

Result<Json> taskbar_badge(App& app, CommandCall& call) {
    bool on = QM_TRY(call.args.boolean("on"));
    std::string label = QM_TRY(call.args.string("label"));
    // Without a taskbar service there is no button to put the badge on either.
    os::TaskbarBadge* taskbar = app.os.taskbar;
    if (!app.os.window || !taskbar) return fail("no_window");
    os::WindowHandle window = QM_TRY(taskbar->window_handle());
    // The overlay is applied by the posted task; its failures never reach the page, and the
    // remembered state is updated regardless so the next re-application tries again.
    QM_TRY_VOID(taskbar->post([taskbar, window, on, label = std::move(label)]() mutable {
        badge_memory().remember(on, label);
        (void)set_taskbar_overlay(*taskbar, window, on, label);
    }));
    return Json(nullptr);
}

}  // namespace

void register_taskbar_commands(CommandTable& table) { table.add("taskbar_badge", CommandMode::sync, taskbar_badge); }

}  // namespace qm
