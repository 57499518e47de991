#pragma once
// The unread badge on the main window's taskbar button. The last request is remembered for the
// whole process, because hiding and showing the window drops the overlay.
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "lib/app.h"
#include "lib/command_table.h"
#include "os/taskbar_badge.h"

namespace qm {

class BadgeMemory {
public:
    void remember(bool on, std::string label);
    bool on() const { return m_on.load(); }
    std::string label() const;

private:
    std::atomic<bool> m_on{false};
    mutable std::mutex m_mutex;
    std::string m_label;
};

// The process's one remembered badge.
BadgeMemory& badge_memory();

// Draws the dot and sets it as the overlay, or removes the overlay when `on` is false.
Status set_taskbar_overlay(os::TaskbarBadge& taskbar, os::WindowHandle window, bool on, std::string_view label);

// Posts the re-application of the remembered badge to the UI thread; does nothing without a
// window or when the badge is off. Failures are ignored.
void reapply_taskbar_badge(App& app);

void register_taskbar_commands(CommandTable& table);

}  // namespace qm
