/*
 * Reports when the last input happened as a tick on a 32-bit millisecond monotonic clock. The X
 * display is opened lazily on the first query, under the mutex, and closed by the destructor.
 */
#include "os/linux/idle_clock_x11.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <ctime>

namespace qm::os::linux_shell {

X11IdleClock::~X11IdleClock() {
    if (m_display) XCloseDisplay(static_cast<Display*>(m_display));
}

std::uint32_t X11IdleClock::tick_count() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Milliseconds, wrapping at 32 bits like the tick counter the idle computation expects.
    return std::uint32_t(std::uint64_t(now.tv_sec) * 1000u + std::uint64_t(now.tv_nsec) / 1'000'000u);
}

std::optional<std::uint32_t> X11IdleClock::last_input_tick() {
    std::lock_guard lock(m_mutex);
    // m_tried makes the open happen at most once. A missing server or missing extension leaves
    // m_display null for good, so later calls answer nullopt at once.
    if (!m_tried) {
        m_tried = true;
        Display* display = XOpenDisplay(nullptr);
        int event_base = 0, error_base = 0;
        if (display && !XScreenSaverQueryExtension(display, &event_base, &error_base)) {
            XCloseDisplay(display);
            display = nullptr;
        }
        m_display = display;
    }
    auto* display = static_cast<Display*>(m_display);
    if (!display) return std::nullopt;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info) return std::nullopt;
    std::optional<std::uint32_t> tick;
    if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), info))
        tick = tick_count() - std::uint32_t(info->idle);
    XFree(info);
    return tick;
}

}  // namespace qm::os::linux_shell
