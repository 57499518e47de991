/*
 * Decides at start-up whether Qt Quick and Chromium draw through the GL driver or in software. It
 * applies that choice through environment variables, Chromium flags and the Qt Quick graphics API.
 */
#include "app/render_path_linux.h"

#include <QQuickWindow>
#include <QWebEnginePage>
#include <chrono>
#include <cstdlib>

#include "os/linux/engine_flags.h"
#include "os/linux/gl_probe.h"
#include "shell/render_path.h"

namespace qm::app {

namespace {

using namespace os::linux_shell;

constexpr std::chrono::milliseconds probe_timeout{2000};

}  // namespace

std::string choose_render_path() {
    auto start = std::chrono::steady_clock::now();
    // Without a GPU device the probe is skipped, and that failure is what plan_render_path
    // receives. The time spent is measured either way and passed along.
    auto renderer = has_gpu_device() ? probe_gl_renderer(probe_timeout) : fail("no GPU device");
    auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    RenderPlan plan = plan_render_path(renderer, long(spent.count()));
    // What the user set stays.
    for (const auto& [name, value] : plan.environment) ::setenv(name.c_str(), value.c_str(), 0);
    append_chromium_flags(plan.chromium_flags);
    // Qt WebEngine asks for OpenGL when its library loads, which outranks QT_QUICK_BACKEND.
    if (plan.software) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return plan.log_line;
}

void leave_page_base_clear(QWebEnginePage& page) { page.setBackgroundColor(Qt::transparent); }

}  // namespace qm::app
