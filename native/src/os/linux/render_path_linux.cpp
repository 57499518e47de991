/*
 * Picks the rendering path before Qt starts. It times a probe of the OpenGL renderer and lets
 * plan_render_path choose from the result and the time spent. It then applies the plan through
 * environment variables, Chromium flags and, for software, Qt Quick's graphics API, and returns
 * the plan's line for the log.
 */
#include "os/linux/render_path_linux.h"

#include <QQuickWindow>
#include <chrono>
#include <cstdlib>

#include "os/linux/gl_probe.h"
#include "shell/render_path.h"

namespace qm::os::linux_shell {

namespace {

constexpr std::chrono::milliseconds probe_timeout{2000};

void add_chromium_flags(const std::vector<std::string>& flags) {
    if (flags.empty()) return;
    std::string all;
    if (const char* given = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS"); given && *given) all = given;
    // The plan's flags are appended after any the user already gave, separated by spaces.
    for (const auto& flag : flags) all += (all.empty() ? "" : " ") + flag;
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", all.c_str(), 1);
}

}  // namespace

std::string choose_render_path() {
    auto start = std::chrono::steady_clock::now();
    auto renderer = probe_gl_renderer(probe_timeout);
    auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    RenderPlan plan = plan_render_path(renderer, long(spent.count()));
    // What the user set stays.
    for (const auto& [name, value] : plan.environment) ::setenv(name.c_str(), value.c_str(), 0);
    add_chromium_flags(plan.chromium_flags);
    // Qt WebEngine asks for OpenGL when its library loads, which outranks QT_QUICK_BACKEND.
    if (plan.software) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return plan.log_line;
}

}  // namespace qm::os::linux_shell
