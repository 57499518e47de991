#pragma once
// Key codes as the page keeps them: Windows virtual-key codes, left and right Shift, Ctrl and Alt
// folded to the generic keys, and three codes for the mouse buttons that have no virtual key here.
#include <cstdint>

namespace qm {

inline constexpr std::uint32_t MOUSE_MIDDLE = 65539;
inline constexpr std::uint32_t MOUSE_EXTRA_1 = 65540;
inline constexpr std::uint32_t MOUSE_EXTRA_2 = 65541;

// 160..165 (left/right Shift, Ctrl, Alt) become 16, 16, 17, 17, 18, 18; every other code is kept.
constexpr std::uint32_t fold_key_code(std::uint32_t code) {
    constexpr std::uint8_t generic[6] = {16, 16, 17, 17, 18, 18};
    return code >= 160 && code <= 165 ? generic[code - 160] : code;
}

}  // namespace qm
