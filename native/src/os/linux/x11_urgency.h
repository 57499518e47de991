#pragma once
// The X11 urgency hint of a top-level window (WM_HINTS), through the application's own display
// connection. Kept apart because Xlib's macros clash with the program's names.
#include <optional>

namespace qm::os::linux_shell {

// False when the application does not run on X11.
bool set_x11_urgency(unsigned long window, bool urgent);
// Whether the window's hints ask for attention; nullopt off X11.
std::optional<bool> x11_urgency(unsigned long window);

}  // namespace qm::os::linux_shell
