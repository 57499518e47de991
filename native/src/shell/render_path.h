#pragma once
// Which way the window and its web engine draw. Without a GPU, Mesa's software OpenGL (llvmpipe
// with its LLVM) costs tens of MiB in the program's own process, and a scrolled frame through it
// costs about three times the CPU of the software paths of Qt Quick and Chromium (the engine
// composites in software either way, as it blocks llvmpipe, and the frame then goes through GL
// twice), so those are taken instead.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/result.h"

namespace qm {

// True for the renderer strings of software OpenGL drivers (llvmpipe, softpipe, swrast and kin).
bool is_software_renderer(std::string_view renderer);

struct RenderPlan {
    bool software = false;
    // Environment for Qt, set before QApplication unless the user set the variable already. Qt
    // Quick's software backend alone is not enough: Qt WebEngine makes a shared GL context in the
    // program's process, which loads the driver anyway, unless X11 has no GL integration at all.
    std::vector<std::pair<std::string, std::string>> environment;
    // Added to the web engine's Chromium switches.
    std::vector<std::string> chromium_flags;
    // The one line the log gets about the choice.
    std::string log_line;
};

// `renderer` is the GL renderer string, or why no GL context could be made (no usable GL: the
// software path as well). `probe_ms` is what finding out cost, for the log line.
RenderPlan plan_render_path(const Result<std::string>& renderer, long probe_ms);

}  // namespace qm
