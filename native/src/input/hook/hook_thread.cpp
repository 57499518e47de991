#include "input/hook/hook_thread.h"

#include <unistd.h>

#include <optional>
#include <vector>

#include "input/hook/key_tracker.h"
#include "os/key_code.h"

namespace qm {

namespace {

using Clock = std::chrono::steady_clock;

void handle_batch(KeyTracker& tracker, const std::vector<os::RawInput>& batch) {
    for (const auto& input : batch) {
        if (input.kind == os::RawInput::Kind::key)
            tracker.handle_key_event(input.pressed, fold_key_code(input.code));
        else
            tracker.check_foreground_elevation(input.elevated);
    }
}

// Reads input until quit, a broken connection or the end of a recording.
void read_input(os::InputConnection& connection, KeyTracker& tracker) {
    std::vector<os::RawInput> batch;
    std::optional<Clock::time_point> next_sweep;
    while (!tracker.finished()) {
        std::optional<std::chrono::milliseconds> timeout;
        auto now = Clock::now();
        if (tracker.sweep_running()) {
            if (!next_sweep) next_sweep = now + SWEEP_PERIOD;
            if (now >= *next_sweep) {
                // A key the system cannot answer for is kept: releasing it would end push-to-talk
                // while the user may still hold it.
                tracker.sweep_stuck_keys([&](std::uint32_t code) { return connection.is_down(code).value_or(true); });
                next_sweep = now + SWEEP_PERIOD;
                continue;
            }
            timeout = std::chrono::ceil<std::chrono::milliseconds>(*next_sweep - now);
        } else {
            next_sweep.reset();
        }
        batch.clear();
        if (!connection.wait(batch, timeout)) {
            handle_batch(tracker, batch);
            return;
        }
        handle_batch(tracker, batch);
    }
}

}  // namespace

void run_input_hook_thread(HookThreadStart start) {
    auto& messages = start.messages;
    const bool mouse = start.params.mouse;
    const bool foreground = start.params.foreground;
    // The forwarding thread may be gone; a message it cannot take is dropped.
    KeyTracker tracker(std::move(start.params), [&](HookMessage message) { messages.send(std::move(message)); });
    if (!start.source) {
        start.report.send(fail("keyboard hook: no input source in this session"));
        return;
    }
    auto connected = start.source->connect(os::InputOptions{.mouse = mouse});
    if (!connected) {
        start.report.send(fail("keyboard hook: " + connected.error()));
        return;
    }
    std::shared_ptr<os::InputConnection> connection = std::move(*connected);
    if (foreground && !start.source->process_elevated()) {
        if (auto elevated = connection->watch_foreground()) tracker.check_foreground_elevation(*elevated);
    }
    start.report.send(HookStarted{std::uint32_t(gettid()), connection});
    start.report.close();
    read_input(*connection, tracker);
    // The connection goes before the tracker: messages then close, which ends the forwarding thread.
    connection.reset();
}

}  // namespace qm
