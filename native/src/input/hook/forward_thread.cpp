/*
 * Turns hook messages into input events and passes each to emit. Push-to-talk is the exception:
 * repeated presses give one event, and a release first waits out the release delay, during which a
 * new press cancels it and other messages go straight through. HookInbox is the loop's only source
 * of messages and time; ChannelInbox backs it with the channel receiver and the steady clock.
 */
#include "input/hook/forward_thread.h"

namespace qm {

namespace {

bool is_ptt(const HookMessage& message, bool active) {
    return message.kind == HookMessage::Kind::ptt && message.flag == active;
}

class ChannelInbox : public HookInbox {
public:
    explicit ChannelInbox(Channel<HookMessage>::Receiver receiver) : m_receiver(std::move(receiver)) {}
    std::optional<HookMessage> receive() override { return m_receiver.receive(); }
    Status receive_until(Clock::time_point deadline, std::optional<HookMessage>& out) override {
        return m_receiver.receive_until(deadline, out);
    }
    Clock::time_point now() override { return Clock::now(); }

private:
    Channel<HookMessage>::Receiver m_receiver;
};

// Waits out the release delay; true when a new push-to-talk press cancelled the release. Whatever
// else arrives meanwhile goes to the page at once.
bool release_cancelled(HookInbox& inbox, std::chrono::milliseconds delay, const InputCallback& emit) {
    // With no delay the release goes through at once, without looking at the inbox.
    if (delay.count() == 0) return false;
    auto deadline = inbox.now() + delay;
    for (;;) {
        std::optional<HookMessage> next;
        // A timeout and a closed channel both let the release through; after a close the outer
        // receive returns nullopt and the loop ends.
        if (inbox.receive_until(deadline, next) != HookInbox::Status::value) return false;
        // The cancelling press is swallowed, so push-to-talk stays on with no second event: down,
        // up, then down within the delay gives one ptt(true) and no ptt(false).
        if (is_ptt(*next, true)) return true;
        emit(to_input_event(*next));
    }
}

}  // namespace

InputEvent to_input_event(const HookMessage& message) {
    switch (message.kind) {
        case HookMessage::Kind::recorded:
            return {InputEvent::Kind::recorded, false, {}, message.keys};
        case HookMessage::Kind::ptt:
            return InputEvent::ptt(message.flag);
        case HookMessage::Kind::action:
            return {InputEvent::Kind::toggle, false, message.action, {}};
        case HookMessage::Kind::elevated_foreground:
            return {InputEvent::Kind::elevated_foreground, message.flag, {}, {}};
    }
    // Reached only for a kind outside the enumeration; the default event is a push-to-talk
    // release.
    return {};
}

void forward_input(HookInbox& inbox, std::chrono::milliseconds release_delay, const InputCallback& emit) {
    bool ptt_on = false;
    while (auto message = inbox.receive()) {
        if (is_ptt(*message, true)) {
            // A second push-to-talk binding going down does not repeat the event.
            if (!ptt_on) {
                ptt_on = true;
                emit(InputEvent::ptt(true));
            }
        } else if (is_ptt(*message, false)) {
            // A release with no press seen still waits out the delay but then emits nothing.
            if (!release_cancelled(inbox, release_delay, emit) && ptt_on) {
                ptt_on = false;
                emit(InputEvent::ptt(false));
            }
        } else {
            emit(to_input_event(*message));
        }
    }
    // Stopping the hook while push-to-talk is held releases it.
    if (ptt_on) emit(InputEvent::ptt(false));
}

// The inbox lives on this thread's stack; forward_input returns once the sending end is destroyed
// and the queue is drained.
void run_input_forward_thread(Channel<HookMessage>::Receiver messages, std::chrono::milliseconds release_delay,
                              InputCallback emit) {
    ChannelInbox inbox(std::move(messages));
    forward_input(inbox, release_delay, emit);
}

}  // namespace qm
