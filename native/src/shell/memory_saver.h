#pragma once
// Lowers the web view's memory use while the window is hidden or minimised.
#include <chrono>

#include "lib/app.h"

namespace qm {

// Low only when asked for and the memory saver is on; normal otherwise. Any thread.
void set_webview_memory_target(App& app, bool want_low);

inline constexpr std::chrono::seconds memory_saver_delay{20};

// After `delay`: the low target when the window is hidden or minimised, then a working-set trim.
void memory_saver_pass(App& app, std::chrono::milliseconds delay = memory_saver_delay);

// Runs the pass on a thread of its own; false when the thread cannot be started.
bool start_memory_saver_pass(App& app);

}  // namespace qm
