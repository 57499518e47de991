#pragma once
// The tray's menu and picture computed from a TrayState.
#include <cstddef>
#include <cstdint>

#include "os/tray_host.h"
#include "shell/tray_state.h"

namespace qm {

// Voice channels beyond this many are left out of the menu.
inline constexpr std::size_t tray_voice_limit = 8;

os::TrayMenu build_tray_menu(const TrayState& state);

struct Rgba {
    std::uint8_t r, g, b, a;
};
inline constexpr Rgba unread_dot{255, 69, 58, 255};
inline constexpr Rgba in_call_dot{48, 209, 88, 255};
inline constexpr Rgba dot_ring{20, 20, 22, 255};

// Paints the status dot into the bottom-right corner: fill inside, a ring around it, pixels
// replaced whole.
void draw_status_dot(os::RgbaImage& image, Rgba fill);

// The icon for `state`: red dot for unread, else green for a call, else the plain icon.
os::RgbaImage tray_icon_image(const os::RgbaImage& base, const TrayState& state);

}  // namespace qm
