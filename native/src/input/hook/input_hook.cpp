#include "input/hook/input_hook.h"

#include "input/hook/forward_thread.h"

namespace qm {

void InputHook::stop() {
    if (m_hook.joinable()) {
        // A hook thread that has already ended (a finished recording) has nothing left to quit.
        if (auto connection = m_started.connection.lock()) connection->quit();
        m_hook.join();
    }
    // Ends once the hook thread has closed its end of the messages.
    m_forward.join();
}

void stop_input_hook(InputHook& hook) { hook.stop(); }

Result<std::unique_ptr<InputHook>> start_input_hook(HookStart start) {
    auto [message_tx, message_rx] = Channel<HookMessage>::make();
    auto [report_tx, report_rx] = Channel<StartReport>::make();
    auto delay = start.params.release_delay;

    // std::function wants a copyable body; the thread takes the one copy's contents.
    auto hook_start = std::make_shared<HookThreadStart>(
        HookThreadStart{std::move(start.params), start.source, std::move(message_tx), std::move(report_tx)});
    auto hook_thread =
        QM_TRY(start.spawn("qm-input-hook", [hook_start] { run_input_hook_thread(std::move(*hook_start)); }));
    hook_start.reset();

    auto report = report_rx.receive();
    if (!report) {
        hook_thread.join();
        return fail("input hook thread died");
    }
    if (!*report) {
        hook_thread.join();
        return fail(std::move(*report).error());
    }
    HookStarted started = std::move(**report);

    auto forward_rx = std::make_shared<Channel<HookMessage>::Receiver>(std::move(message_rx));
    auto forward_thread = start.spawn("qm-input-forward", [forward_rx, delay, emit = std::move(start.callback)] {
        run_input_forward_thread(std::move(*forward_rx), delay, emit);
    });
    if (!forward_thread) {
        // A hook nobody forwards would keep watching the keyboard for nothing.
        if (auto connection = started.connection.lock()) connection->quit();
        hook_thread.join();
        return fail(std::move(forward_thread).error());
    }
    return std::make_unique<InputHook>(std::move(hook_thread), std::move(*forward_thread), std::move(started));
}

}  // namespace qm
