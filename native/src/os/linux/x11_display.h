#pragma once
// The display the window shell opens. Only Qt's X11 platform ships with the program, and Qt ends
// the process with an abort when it cannot open a display; this check comes first and says why.
#include "lib/result.h"

namespace qm::os::linux_shell {

// Whether the X display that DISPLAY names can be opened (under Wayland, XWayland's). A failure
// answers one line saying which display and why. A platform other than X11 chosen through
// QT_QPA_PLATFORM (offscreen, for example) is not checked.
Status check_display();

}  // namespace qm::os::linux_shell
