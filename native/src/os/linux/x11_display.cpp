#include "os/linux/x11_display.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace qm::os::linux_shell {

Status check_display() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform && !std::string_view(platform).starts_with("xcb")) return {};
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return fail("no display: DISPLAY is not set (the program needs an X display, XWayland under Wayland)");
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const int error = xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    if (error != 0) return fail("cannot open the display \"" + std::string(display) + "\"");
    return {};
}

}  // namespace qm::os::linux_shell
