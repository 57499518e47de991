#pragma once
// Global input on X11: XInput2 raw key and button events on the root window, which the X server
// sends to every client that asks whichever window has the focus and without taking the events
// from it. xcb, unlike Xlib, reports a failed request instead of ending the process.
#include <memory>

#include "os/input_source.h"

namespace qm::os {

// Connects to $DISPLAY on each `connect`.
std::unique_ptr<InputSource> make_x11_input_source();

}  // namespace qm::os
