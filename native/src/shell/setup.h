#pragma once
// The one-time setup on the UI thread before the main window shows, and the hand-over from a
// second start of the default profile.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app.h"
#include "lib/result.h"
#include "shell/second_instance.h"

namespace qm {

// What setup reaches outside the application handle; tests replace them.
struct SetupOptions {
    std::function<Result<std::string>()> exe_path;
    // The longest wait for the start-up re-check of a downloaded update.
    std::chrono::milliseconds update_wait = std::chrono::seconds(5);
    // Starts the thread that names the program's streams in the volume mixer; false when it
    // could not be started. None: there is no mixer to name them in.
    std::function<bool(App&)> start_audio_branding;
    // Starts the one-shot memory-saver pass on a thread of its own; false when it cannot.
    std::function<bool(App&)> start_memory_saver;
    // Registration failures; standard error by default (they never go to the log).
    std::function<void(std::string_view)> report;
};

// The defaults: the running program's path, 5 s, no mixer naming, the memory-saver thread,
// standard error.
SetupOptions default_setup_options();

// Registers with the desktop, logs the first line, settles a waiting update, builds the tray,
// starts the background threads and shows the main window. An error ends the program.
Status setup(App& app, const SetupOptions& options);
Status setup(App& app);

// The text the program ends with when setup fails.
std::string setup_failure_text(std::string_view error);

}  // namespace qm
