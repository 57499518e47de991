#pragma once
// The main window's saved bounds: recorded while it moves, written to window.json when it closes
// or the program quits, restored once at start.
#include <optional>
#include <string>
#include <string_view>

#include "lib/app.h"
#include "lib/geometry.h"
#include "os/main_window.h"

namespace qm {

inline constexpr std::string_view window_file_name = "window.json";

// `{"x":..,"y":..,"w":..,"h":..,"maximized":..}` without blanks.
std::string serialize_geometry(const Geometry& geometry);
// The five keys (others ignored, none repeated) or the five values as an array, in that order.
std::optional<Geometry> parse_geometry(std::string_view text);

// Records the window's bounds in `shell`: nothing while minimised, only the flag while maximised.
void capture_window_geometry(Shell& shell, const os::MainWindow& window);
// Writes the record, when there is one; a failure is left for the next save.
void save_window_geometry(Shell& shell);
// Applies window.json when it lands on a monitor and is large enough, keeps it as the record, and
// shows and focuses the window unless the program started minimised.
void restore_window_geometry(Shell& shell, os::MainWindow& window, bool start_minimized);

// A maximised window that was hidden is shown maximised again, and the desktop keeps the bounds it
// is shown with as those an un-maximise goes back to: it gets the recorded bounds first, by the
// rules of the restore, and is maximised again.
void restore_bounds_before_showing_maximized(Shell& shell, os::MainWindow& window);

// The main window's handler: memory target and record on resize, record on move, and the close
// that hides to the tray unless the program is quitting; with close-to-tray off the close quits
// (the page told first, as `quit_app` does). False refuses the close.
bool on_main_window_event(App& app, os::WindowEvent event);
// Installs `on_main_window_event` on the main window, when there is one.
void attach_main_window_events(App& app);

}  // namespace qm
