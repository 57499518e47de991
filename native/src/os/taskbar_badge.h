#pragma once
// The main window's taskbar button: its overlay icon and the way work reaches the UI thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "lib/result.h"

namespace qm::os {

using WindowHandle = std::uintptr_t;

// 16 x 16 pixels, 4 bytes each (blue, green, red, alpha, premultiplied), rows from the top.
inline constexpr int BADGE_ICON_SIZE = 16;
using BadgeIconPixels = std::span<const std::uint8_t, BADGE_ICON_SIZE * BADGE_ICON_SIZE * 4>;

class TaskbarBadge {
public:
    virtual ~TaskbarBadge() = default;
    // The main window's native handle, or the window shell's error text.
    virtual Result<WindowHandle> window_handle() = 0;
    // Runs `task` later on the UI thread; the error text when it cannot be queued.
    virtual Status post(std::function<void()> task) = 0;
    // Sets the overlay icon with `label` as its accessible description, or removes the overlay
    // when `icon` is empty; "icon" when the icon cannot be made, else the system's error text.
    virtual Status set_overlay(WindowHandle window, std::optional<BadgeIconPixels> icon, std::string_view label) = 0;
};

}  // namespace qm::os
