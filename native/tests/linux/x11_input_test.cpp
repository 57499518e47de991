// Real keys and mouse buttons, sent to the X server with xdotool, reach the page as `input` events.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fakes/fake_event_sink.h"
#include "fakes/test_app.h"
#include "os/linux/x11_input_source.h"

namespace {

using qm::Json;

// The input source and the event sink are wired into the services in the body, before any call can
// use them. The destructor stops input before these members are destroyed, so the source is
// stopped before it goes away.
struct X11App : qm::test::TestApp {
    std::unique_ptr<qm::os::InputSource> source = qm::os::make_x11_input_source();
    qm::test::FakeEventSink events;
    X11App() : TestApp("x11-input") {
        services.input = source.get();
        services.events = &events;
    }
    ~X11App() { call("input_stop"); }
};

// A failed command records a fatal failure but returns only from this helper, so the calling
// function goes on.
void xdotool(const std::string& args) { ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args; }

Json binding(const char* action, std::vector<std::uint32_t> keys) { return {{"action", action}, {"keys", keys}}; }

// The four event shapes the page receives: push-to-talk on and off, and the two toggles.
const Json PTT_ON = {{"kind", "ptt"}, {"active", true}};
const Json PTT_OFF = {{"kind", "ptt"}, {"active", false}};
const Json MUTE = {{"kind", "toggle"}, {"action", "toggleMute"}};
const Json DEAFEN = {{"kind", "toggle"}, {"action", "toggleDeafen"}};

// The expected sequence shows the mapping. Ctrl+M matches keys 17 and 77, button 8 matches 65540
// (deafen), button 9 matches 65541 (mute), and button 2 matches 65539 (push-to-talk).
void keys_and_mouse_buttons() {
    X11App t;
    auto answer =
        t.call("input_start",
               Json{{"config",
                     {{"bindings", Json::array({binding("toggleMute", {17, 77}), binding("toggleDeafen", {65540}),
                                                binding("toggleMute", {65541}), binding("pushToTalk", {65539})})},
                      {"releaseDelayMs", 0}}}});
    ASSERT_EQ(answer.error, std::nullopt);
    xdotool("keydown ctrl key m keyup ctrl");
    // wait_for returns every input event received so far, so each expected list repeats the
    // earlier events and the count is the running total.
    ASSERT_EQ(t.events.wait_for("input", 1), (std::vector<Json>{MUTE}));
    xdotool("click 8");
    xdotool("click 9");
    ASSERT_EQ(t.events.wait_for("input", 3), (std::vector<Json>{MUTE, DEAFEN, MUTE}));
    // Held longer than the stuck-key sweep period: the sweep sees the button down and keeps it.
    xdotool("mousedown 2 sleep 0.6");
    EXPECT_EQ(t.events.wait_for("input", 4), (std::vector<Json>{MUTE, DEAFEN, MUTE, PTT_ON}));
    xdotool("mouseup 2");
    EXPECT_EQ(t.events.wait_for("input", 5), (std::vector<Json>{MUTE, DEAFEN, MUTE, PTT_ON, PTT_OFF}));
}

void push_to_talk_on_a_key() {
    X11App t;
    // With a 200 ms release delay and a 0.4 s hold, the release still gives exactly one PTT_OFF
    // after PTT_ON.
    auto config = Json{{"bindings", Json::array({binding("pushToTalk", {160})})}, {"releaseDelayMs", 200}};
    ASSERT_EQ(t.call("input_start", Json{{"config", config}}).error, std::nullopt);
    // Right Shift, although the binding was written with the left one.
    xdotool("keydown Shift_R sleep 0.4 keyup Shift_R");
    auto events = t.events.wait_for("input", 2);
    EXPECT_EQ(events, (std::vector<Json>{PTT_ON, PTT_OFF}));
}

// Recording reports the pressed combination as a single recorded event, with the codes in the
// order 17, 75 for Ctrl+K.
void recording_a_key_combination() {
    X11App t;
    ASSERT_EQ(t.call("input_record").error, std::nullopt);
    xdotool("keydown ctrl keydown k keyup k keyup ctrl");
    auto events = t.events.wait_for("input", 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].dump(), R"({"kind":"recorded","keys":[17,75]})");
}

// One test: input sent to the shared display would reach the hooks of tests running beside it.
TEST(X11Input, KeysMouseButtonsAndRecordingsReachThePage) {
    // Without DISPLAY the test is skipped rather than failed.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/with-services)";
    {
        SCOPED_TRACE("bindings on keys and the mouse buttons 2, 8 and 9");
        keys_and_mouse_buttons();
    }
    {
        SCOPED_TRACE("push-to-talk on a key with a release delay");
        push_to_talk_on_a_key();
    }
    {
        SCOPED_TRACE("recording");
        recording_a_key_combination();
    }
}

TEST(X11InputSource, WithoutADisplayTheKeyboardCannotBeWatched) {
    const char* display = std::getenv("DISPLAY");
    std::string saved = display ? display : "";
    ::setenv("DISPLAY", ":4242", 1);
    X11App t;
    auto answer = t.call("input_record");
    // DISPLAY is restored before any ASSERT, because a failing ASSERT returns at once and would
    // leave the changed value for later tests.
    if (display)
        ::setenv("DISPLAY", saved.c_str(), 1);
    else
        ::unsetenv("DISPLAY");
    ASSERT_TRUE(answer.error);
    // rfind with position 0 equal to 0 means the error starts with this text.
    EXPECT_EQ(answer.error->rfind("keyboard hook: cannot connect to the X display \":4242\"", 0), 0u) << *answer.error;
}

}  // namespace
