#pragma once
// The icon that toasts show, compiled into the program and written beside the profile's data.
#include <cstdint>
#include <span>

namespace qm {

std::span<const std::uint8_t> toast_icon_image();

}  // namespace qm
