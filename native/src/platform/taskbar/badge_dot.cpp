/*
 * Rasterises the badge once into a static premultiplied blue-green-red-alpha buffer that badge_dot
 * hands out by reference.
 */
#include "platform/taskbar/badge_dot.h"

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

std::uint8_t scaled(double coverage, std::uint8_t channel) {
    return std::uint8_t(std::clamp(coverage * channel, 0.0, 255.0));
}

BadgeDot draw() {
    BadgeDot pixels{};
    constexpr int size = os::BADGE_ICON_SIZE;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double d = std::hypot(x + 0.5 - 8.0, y + 0.5 - 8.0);
            // Coverage falls from 1 to 0 as a pixel centre moves from radius 6.5 to 7.5: the
            // centre pixel (d about 0.71) is 1, pixel (1,8) at about 6.52 is about 0.98, and pixel
            // (0,8) at about 7.52 is 0.
            const double coverage = std::clamp(7.5 - d, 0.0, 1.0);
            std::uint8_t* p = &pixels[std::size_t(y * size + x) * 4];
            p[0] = scaled(coverage, BADGE_BLUE);
            p[1] = scaled(coverage, BADGE_GREEN);
            p[2] = scaled(coverage, BADGE_RED);
            p[3] = scaled(coverage, 255);
        }
    }
    return pixels;
}

}  // namespace

const BadgeDot& badge_dot() {
    static const BadgeDot pixels = draw();
    return pixels;
}

}  // namespace qm
