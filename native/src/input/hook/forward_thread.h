#pragma once
// The body of the thread "qm-input-forward": turns hook messages into `input` events and holds
// back the end of push-to-talk for the release delay.
#include <chrono>
#include <optional>

#include "input/hook/channel.h"
#include "input/hook/hook_message.h"
#include "input/hook/input_event.h"

namespace qm {

// Where the forwarding loop takes its messages and its time from.
class HookInbox {
public:
    using Clock = std::chrono::steady_clock;
    using Status = Channel<HookMessage>::Status;

    virtual ~HookInbox() = default;
    // Nullopt once the hook thread has closed its end.
    virtual std::optional<HookMessage> receive() = 0;
    virtual Status receive_until(Clock::time_point deadline, std::optional<HookMessage>& out) = 0;
    virtual Clock::time_point now() = 0;
};

InputEvent to_input_event(const HookMessage& message);

// Runs until the inbox closes; a push-to-talk still on then is released.
void forward_input(HookInbox& inbox, std::chrono::milliseconds release_delay, const InputCallback& emit);

void run_input_forward_thread(Channel<HookMessage>::Receiver messages, std::chrono::milliseconds release_delay,
                              InputCallback emit);

}  // namespace qm
