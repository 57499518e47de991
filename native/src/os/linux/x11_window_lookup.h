#pragma once
// Top-level windows of the X display: their owners by _NET_WM_PID and their titles.
#include <memory>

#include "os/window_lookup.h"

namespace qm::os {

std::unique_ptr<WindowLookup> make_x11_window_lookup();

}  // namespace qm::os
