/*
 * Tests how GL renderer names are classed as software or hardware, and the render plan built from
 * that: environment variables, browser-engine flags and a log line. Matching ignores case, and an
 * empty or blank name counts as software. A wrapper whose name contains a software renderer counts
 * as software, while a wrapper over a hardware driver does not.
 */
#include "shell/render_path.h"

#include <gtest/gtest.h>

namespace {

TEST(RenderPath, TellsSoftwareRenderersFromGpus) {
    struct Case {
        const char* renderer;
        bool software;
    };
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"swrast", true},
        {"Google SwiftShader", true},
        {"ANGLE (Microsoft, Microsoft Basic Render Driver Direct3D11 vs_5_0 ps_5_0)", true},
        {"LLVMPIPE (LLVM 14.0.6, 128 bits)", true},
        {"", true},
        {"  ", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (navy_flounder, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"NVIDIA GeForce GTX 1080/PCIe/SSE2", false},
        {"virgl (Mesa Intel(R) Xe Graphics)", false},
        {"zink (llvmpipe (LLVM 15.0.6, 256 bits))", true},
    };
    for (const auto& c : cases) EXPECT_EQ(qm::is_software_renderer(c.renderer), c.software) << c.renderer;
}

// plan_render_path takes either a renderer name or an error, plus the probe time in milliseconds.
// A software renderer and a GL error produce the same environment and flags; only the log line
// differs, quoting the renderer name or the error text together with the probe time. A hardware
// renderer leaves both lists empty.
TEST(RenderPath, SoftwareDriverOrNoGlTakesTheSoftwarePathsAndAGpuChangesNothing) {
    auto software = qm::plan_render_path(std::string("llvmpipe (LLVM 15.0.6, 256 bits)"), 31);
    EXPECT_TRUE(software.software);
    using Environment = std::vector<std::pair<std::string, std::string>>;
    const Environment software_environment{{"QT_QUICK_BACKEND", "software"}, {"QT_XCB_GL_INTEGRATION", "none"}};
    EXPECT_EQ(software.environment, software_environment);
    EXPECT_EQ(software.chromium_flags, (std::vector<std::string>{"--disable-gpu", "--disable-gpu-compositing",
                                                                 "--enable-prefer-compositing-to-lcd-text"}));
    EXPECT_EQ(software.log_line,
              "render path: software (GL renderer \"llvmpipe (LLVM 15.0.6, 256 bits)\"; probe 31 ms)");

    auto none = qm::plan_render_path(qm::fail("eglInitialize failed"), 4);
    EXPECT_TRUE(none.software);
    EXPECT_EQ(none.environment, software_environment);
    EXPECT_EQ(none.chromium_flags, software.chromium_flags);
    EXPECT_EQ(none.log_line, "render path: software (no usable GL: eglInitialize failed; probe 4 ms)");

    auto gpu = qm::plan_render_path(std::string("Mesa Intel(R) UHD Graphics 620 (KBL GT2)"), 12);
    EXPECT_FALSE(gpu.software);
    EXPECT_TRUE(gpu.environment.empty());
    EXPECT_TRUE(gpu.chromium_flags.empty());
    EXPECT_EQ(gpu.log_line, "render path: GPU (GL renderer \"Mesa Intel(R) UHD Graphics 620 (KBL GT2)\"; probe 12 ms)");
}

}  // namespace
