#pragma once
// Bringing the main window up and quitting: shared by the tray, toasts, second starts and commands.
#include "lib/app.h"

namespace qm {

// Un-minimise, show and focus the main window, memory target back to normal, badge re-applied.
void focus_main_window(App& app);

// Sets the quitting flag, saves the window geometry and ends the event loop with exit code 0.
void quit_app(App& app);

}  // namespace qm
