/*
 * Drives forward_input against a scripted inbox on a virtual clock, so release-delay behaviour can
 * be checked at exact millisecond timestamps without real waiting. Each case lists arrivals and a
 * close time; every emitted event is stamped with the inbox's elapsed virtual time and compared to
 * the expected timeline. A second test pins the compact JSON form and key order of each event
 * kind.
 */
#include <gtest/gtest.h>

#include <deque>

#include "input/hook/forward_thread.h"

namespace {

using namespace std::chrono_literals;
using qm::BindingAction;
using qm::HookInbox;
using qm::HookMessage;
using qm::InputEvent;

// Messages that arrive at set moments of a virtual clock; the channel closes after the last one
// (or at `close_at`).
class ScriptedInbox : public HookInbox {
public:
    struct Arrival {
        std::chrono::milliseconds at;
        HookMessage message;
    };
    ScriptedInbox(std::vector<Arrival> script, std::chrono::milliseconds close_at)
        : m_script(script.begin(), script.end()), m_close_at(close_at) {}

    std::optional<HookMessage> receive() override {
        std::optional<HookMessage> out;
        receive_until(Clock::time_point::max(), out);
        return out;
    }
    // The clock jumps straight to the next arrival, or to the deadline when that comes first, so
    // waiting costs nothing; max with elapsed keeps the clock from running backwards when an
    // arrival is scripted earlier than the current time. Past the last arrival the close time acts
    // as the next event and yields closed.
    Status receive_until(Clock::time_point deadline, std::optional<HookMessage>& out) override {
        auto next = m_script.empty() ? m_close_at : m_script.front().at;
        if (start() + next > deadline) {
            m_now = deadline;
            return Status::timeout;
        }
        m_now = start() + std::max(next, elapsed());
        if (m_script.empty()) return Status::closed;
        out = m_script.front().message;
        m_script.pop_front();
        return Status::value;
    }
    Clock::time_point now() override { return m_now; }
    std::chrono::milliseconds elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(m_now - start());
    }

private:
    // A fixed origin; arrival times and elapsed() are offsets from it.
    static Clock::time_point start() { return Clock::time_point(1h); }
    std::deque<Arrival> m_script;
    std::chrono::milliseconds m_close_at;
    Clock::time_point m_now = start();
};

struct Emitted {
    std::chrono::milliseconds at;
    qm::Json event;
    bool operator==(const Emitted&) const = default;
};

// Lets gtest print an Emitted as its time and JSON when a comparison fails.
void PrintTo(const Emitted& e, std::ostream* os) { *os << e.at.count() << "ms " << e.event.dump(); }

std::vector<Emitted> forward(std::vector<ScriptedInbox::Arrival> script, std::chrono::milliseconds close_at,
                             std::chrono::milliseconds delay) {
    ScriptedInbox inbox(std::move(script), close_at);
    std::vector<Emitted> out;
    // The timestamp is the inbox's virtual time at the moment forward_input emits.
    qm::forward_input(inbox, delay, [&](const InputEvent& e) {
        out.push_back({inbox.elapsed(), qm::input_event_json(e)});
    });
    return out;
}

const qm::Json PTT_ON = {{"kind", "ptt"}, {"active", true}};
const qm::Json PTT_OFF = {{"kind", "ptt"}, {"active", false}};
const qm::Json MUTE = {{"kind", "toggle"}, {"action", "toggleMute"}};

TEST(InputForward, ReleaseDelayTimelines) {
    struct Case {
        const char* name;
        std::vector<ScriptedInbox::Arrival> script;
        std::chrono::milliseconds close_at;
        std::chrono::milliseconds delay;
        std::vector<Emitted> expected;
    };
    const auto on = HookMessage::ptt(true);
    const auto off = HookMessage::ptt(false);
    // First case: the release at 50ms sets a deadline of 350ms, the press at 150ms cancels it, and
    // the release at 400ms sets 700ms, which passes with nothing arriving, so the release goes out
    // at 700ms.
    const Case cases[] = {
        {"a press within the delay bridges the gap",
         {{0ms, on}, {50ms, off}, {150ms, on}, {400ms, off}},
         2000ms,
         300ms,
         {{0ms, PTT_ON}, {700ms, PTT_OFF}}},
        {"without a delay the release follows at once",
         {{0ms, on}, {50ms, off}},
         2000ms,
         0ms,
         {{0ms, PTT_ON}, {50ms, PTT_OFF}}},
        {"a toggle during the wait goes out at once, before the release",
         {{0ms, on}, {100ms, off}, {200ms, HookMessage::toggle(BindingAction::toggle_mute)}},
         2000ms,
         300ms,
         {{0ms, PTT_ON}, {200ms, MUTE}, {400ms, PTT_OFF}}},
        {"two bindings: one press event, a release at the second release and at the deadline",
         {{0ms, on}, {10ms, on}, {100ms, off}, {150ms, off}},
         2000ms,
         300ms,
         {{0ms, PTT_ON}, {150ms, PTT_OFF}, {400ms, PTT_OFF}}},
        {"stopping while held releases before the end", {{0ms, on}}, 500ms, 300ms, {{0ms, PTT_ON}, {500ms, PTT_OFF}}},
        {"the channel closing during the wait releases at once",
         {{0ms, on}, {100ms, off}},
         200ms,
         300ms,
         {{0ms, PTT_ON}, {200ms, PTT_OFF}}},
        {"a release without a press emits nothing", {{0ms, off}}, 2000ms, 300ms, {}},
        {"a recording and an elevation change pass through",
         {{0ms, HookMessage::recorded({17, 75})}, {5ms, HookMessage::elevated_foreground(true)}},
         2000ms,
         300ms,
         {{0ms, {{"kind", "recorded"}, {"keys", {17, 75}}}},
          {5ms, {{"kind", "elevatedForeground"}, {"elevated", true}}}}},
    };
    // In the two-binding case the release at 100ms sets a 400ms deadline; the second release at
    // 150ms emits at once and the 400ms deadline emits again.
    for (const auto& c : cases) EXPECT_EQ(forward(c.script, c.close_at, c.delay), c.expected) << c.name;
}

TEST(InputForward, PayloadsAreCompactWithKeysInOrder) {
    // Keys appear in insertion order, kind first, with no spaces.
    EXPECT_EQ(qm::input_event_json(InputEvent::ptt(true)).dump(), R"({"kind":"ptt","active":true})");
    // The toggle payload carries only kind and action; the unused bool and key list are left out.
    EXPECT_EQ(qm::input_event_json({InputEvent::Kind::toggle, false, BindingAction::toggle_deafen, {}}).dump(),
              R"({"kind":"toggle","action":"toggleDeafen"})");
    EXPECT_EQ(qm::input_event_json({InputEvent::Kind::elevated_foreground, false, {}, {}}).dump(),
              R"({"kind":"elevatedForeground","elevated":false})");
    EXPECT_EQ(qm::input_event_json({InputEvent::Kind::recorded, false, {}, {17, 65540}}).dump(),
              R"({"kind":"recorded","keys":[17,65540]})");
}

}  // namespace
