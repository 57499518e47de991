#include "shell/render_path.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "lib/text.h"

namespace qm {

bool is_software_renderer(std::string_view renderer) {
    // Mesa: "llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", "Software Rasterizer" (swrast);
    // Chromium's own "SwiftShader"; Windows' "Microsoft Basic Render Driver".
    static constexpr std::array<std::string_view, 6> software{
        "llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader", "basic render driver"};
    std::string name = ascii_lower(renderer);
    if (name.find_first_not_of(" \t") == std::string::npos) return true;
    return std::ranges::any_of(software, [&](std::string_view s) { return name.find(s) != std::string::npos; });
}

RenderPlan plan_render_path(const Result<std::string>& renderer, long probe_ms) {
    RenderPlan plan;
    plan.software = !renderer || is_software_renderer(*renderer);
    std::string why =
        renderer ? fmt::format("GL renderer \"{}\"", *renderer) : fmt::format("no usable GL: {}", renderer.error());
    plan.log_line = fmt::format("render path: {} ({}; probe {} ms)", plan.software ? "software" : "GPU", why, probe_ms);
    if (plan.software) {
        plan.environment = {{"QT_QUICK_BACKEND", "software"}, {"QT_XCB_GL_INTEGRATION", "none"}};
        // With LCD text Chromium keeps a scroller's contents in its parent layer, so every scrolled
        // frame is painted, rasterised and composited again; in software that is twice the CPU
        // time a frame of a composited scroller costs.
        plan.chromium_flags = {"--disable-gpu", "--disable-gpu-compositing", "--enable-prefer-compositing-to-lcd-text"};
    }
    return plan;
}

}  // namespace qm
