#pragma once
#include <cstdint>

namespace qm {

// The main window's outer position and size in physical pixels.
struct Geometry {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    bool maximized = false;

    bool operator==(const Geometry&) const = default;
};

}  // namespace qm
