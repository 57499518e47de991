#include "os/linux/x11_urgency.h"

// clang-format off
#include <QGuiApplication>  // before Xlib, whose macros (Status, Bool, None) break Qt's headers
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

namespace qm::os::linux_shell {

namespace {

Display* app_display() {
    auto* app = qGuiApp;
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

}  // namespace

bool set_x11_urgency(unsigned long window, bool urgent) {
    Display* display = app_display();
    if (!display || !window) return false;
    // The other hints (input, initial state, group) are the toolkit's: keep them.
    XWMHints* current = XGetWMHints(display, window);
    XWMHints hints = current ? *current : XWMHints{};
    if (current) XFree(current);
    hints.flags = urgent ? (hints.flags | XUrgencyHint) : (hints.flags & ~XUrgencyHint);
    XSetWMHints(display, window, &hints);
    XFlush(display);
    return true;
}

std::optional<bool> x11_urgency(unsigned long window) {
    Display* display = app_display();
    if (!display || !window) return std::nullopt;
    XWMHints* hints = XGetWMHints(display, window);
    if (!hints) return false;
    bool urgent = (hints->flags & XUrgencyHint) != 0;
    XFree(hints);
    return urgent;
}

}  // namespace qm::os::linux_shell
