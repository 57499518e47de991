#pragma once
// Bringing the main window up and quitting: shared by the tray, toasts, second starts and commands.
#include "lib/app.h"
#include "lib/command_table.h"

namespace qm {

// Un-minimise, show and focus the main window, memory target back to normal, badge re-applied.
void focus_main_window(App& app);

// Sets the quitting flag, saves the window geometry and ends the event loop with exit code 0: at
// once when asked a second time, else once the page has written what it has pending (bounded).
void quit_app(App& app);

// `app_quit` and `window_show`.
void register_window_commands(CommandTable& table);

}  // namespace qm
