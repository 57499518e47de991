#pragma once
// The unread dot drawn on the taskbar button: a red disc of radius 7.5 with a one-pixel soft edge.
#include <array>
#include <cstdint>

#include "os/taskbar_badge.h"

namespace qm {

inline constexpr std::uint8_t BADGE_RED = 255, BADGE_GREEN = 69, BADGE_BLUE = 58;

using BadgeDot = std::array<std::uint8_t, os::BADGE_ICON_SIZE * os::BADGE_ICON_SIZE * 4>;

// Blue, green, red, alpha per pixel, premultiplied by the pixel's coverage, rows from the top.
const BadgeDot& badge_dot();

}  // namespace qm
