/*
 * Lowers the web view's memory level and trims the processes' working sets, in a pass that runs on
 * a detached thread after a delay.
 */
#include "shell/memory_saver.h"

#include <system_error>
#include <thread>

#include "lib/process_tree.h"
#include "lib/process_values.h"
#include "os/main_window.h"
#include "os/memory_target.h"

namespace qm {

void set_webview_memory_target(App& app, bool want_low) {
    // The switch is read without ordering, as any thread may call this.
    bool low = want_low && MEMORY_SAVER_ENABLED.load(std::memory_order_relaxed);
    if (app.os.memory) app.os.memory->set_level(low ? os::MemoryLevel::low : os::MemoryLevel::normal);
}

void memory_saver_pass(App& app, std::chrono::milliseconds delay) {
    std::this_thread::sleep_for(delay);
    if (os::MainWindow* window = app.os.window) {
        // A visible window whose state cannot be read keeps its level.
        if (!window->is_visible() || window->is_minimized().value_or(false)) set_webview_memory_target(app, true);
    }
    // The trim runs whatever the window's state.
    trim_working_sets(app.os.processes);
}

bool start_memory_saver_pass(App& app) {
    try {
        // The thread holds `app` by reference through the whole delay, so `app` must outlive it.
        std::thread([&app] { memory_saver_pass(app); }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace qm
