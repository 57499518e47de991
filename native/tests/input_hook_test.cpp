/*
 * Exercises the input hook end to end: commands go through a TestApp whose input source and event
 * sink point at test objects, so tests press keys on the source's connection and read back the
 * input events the page would get. Cases cover binding and config validation, how bindings choose
 * start options, release on stop and by the sweep, the elevated-foreground watch, one-shot
 * recording, start failures, thread naming and a poisoned state lock. The fixture stops any hook
 * in its destructor.
 */
#include "input/hook/input_hook.h"

#include <gtest/gtest.h>

#include "fakes/fake_event_sink.h"
#include "fakes/fake_input_source.h"
#include "fakes/test_app.h"
#include "input/hook/input_commands.h"

namespace {

using qm::Json;
using qm::test::FakeEventSink;
using qm::test::FakeInputSource;
using qm::test::TestApp;

struct InputApp : TestApp {
    FakeInputSource source;
    FakeEventSink events;
    InputApp() : TestApp("input") {
        services.input = &source;
        services.events = &events;
    }
    // Members are destroyed after this body runs, so input_stop runs while source and events still
    // exist.
    ~InputApp() { call("input_stop"); }

    Answer start(Json bindings, std::uint32_t delay = 0) {
        // Wraps the bindings as the page sends them: a config object with bindings and
        // releaseDelayMs under the `config` argument.
        return call("input_start", Json{{"config", {{"bindings", std::move(bindings)}, {"releaseDelayMs", delay}}}});
    }
    bool running() {
        // The hook slot is read under its own mutex; a non-null value means a hook is installed.
        std::lock_guard lock(states.input.hook.mutex);
        return states.input.hook.value != nullptr;
    }
};

Json binding(const char* action, std::vector<std::uint32_t> keys) { return {{"action", action}, {"keys", keys}}; }

TEST(InputHook, BindingValidation) {
    struct Case {
        std::vector<std::uint32_t> keys;
        bool valid;
    };
    // From the cases: one to four keys are accepted and five refused; a single 2 or 255 is refused
    // while 3 and 254 pass, 65538 and 65542 are refused while 65539 and 65541 pass, and a 0 in a
    // combination is refused.
    const Case cases[] = {
        {{}, false},
        {{65, 66, 67, 68, 69}, false},
        {{2}, false},
        {{255}, false},
        {{65538}, false},
        {{65542}, false},
        {{17, 0}, false},
        {{3}, true},
        {{254}, true},
        {{65539}, true},
        {{65541}, true},
        {{160}, true},
        {{17, 16, 18, 77}, true},
    };
    for (const auto& c : cases) {
        InputApp t;
        // A valid hook is started first so each case can check whether the second start replaced
        // it.
        ASSERT_EQ(t.start(Json::array({binding("toggleMute", {77})})).error, std::nullopt);
        auto first = t.source.connection();
        auto answer = t.start(Json::array({binding("toggleMute", {77}), binding("pushToTalk", c.keys)}));
        if (c.valid) {
            EXPECT_EQ(answer.error, std::nullopt) << c.keys.size();
            EXPECT_EQ(answer.value, Json(nullptr));
            // A valid restart asks the first connection to quit and opens a second one.
            EXPECT_TRUE(first->quit_requested());
            EXPECT_EQ(t.source.connects, 2);
        } else {
            EXPECT_EQ(answer.error, std::optional<std::string>("invalid_binding"));
            // A refused configuration leaves the running hook alone.
            EXPECT_FALSE(first->quit_requested());
            EXPECT_EQ(t.source.connects, 1);
            EXPECT_TRUE(t.running());
        }
    }
}

TEST(InputHook, ConfigDecodingErrors) {
    InputApp t;
    struct Case {
        Json config;
        const char* error;
    };
    const Case cases[] = {
        {Json{{"bindings", Json::array()}},
         "invalid args `config` for command `input_start`: missing field `releaseDelayMs`"},
        {Json{{"bindings", Json::array({binding("talk", {65})})}, {"releaseDelayMs", 0}},
         "invalid args `config` for command `input_start`: unknown variant `talk`, expected one of `pushToTalk`, "
         "`toggleMute`, `toggleDeafen`"},
        {Json{{"bindings", Json::array({binding("toggleMute", {65})})}, {"releaseDelayMs", -1}},
         "invalid args `config` for command `input_start`: invalid value: integer `-1`, expected u32"},
        {Json::array(),
         "invalid args `config` for command `input_start`: invalid type: sequence, expected struct HookConfig"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(t.call("input_start", Json{{"config", c.config}}).error, std::optional<std::string>(c.error));
    // Decoding fails before any connection is opened, so connects stays 0 across all cases.
    EXPECT_EQ(t.source.connects, 0);
}

TEST(InputHook, StartParameters) {
    struct Case {
        Json bindings;
        std::uint32_t delay_ms;
        bool mouse;
        bool foreground;
        std::chrono::milliseconds delay;
        std::vector<std::uint32_t> first_keys;
    };
    // From the cases: releaseDelayMs above 1000 comes back as 1000ms while 999 and 1000 pass
    // unchanged; key 160 reads as 16 and 165 as 18 in the first binding; mouse is on when a
    // binding holds 65540; foreground is on when a pushToTalk binding is present.
    const Case cases[] = {
        {Json::array({binding("toggleMute", {160, 77})}),
         5000,
         false,
         false,
         std::chrono::milliseconds(1000),
         {16, 77}},
        {Json::array({binding("pushToTalk", {65540})}), 999, true, true, std::chrono::milliseconds(999), {65540}},
        {Json::array({binding("toggleDeafen", {165}), binding("pushToTalk", {86})}),
         1000,
         false,
         true,
         std::chrono::milliseconds(1000),
         {18}},
    };
    for (const auto& c : cases) {
        auto config = qm::read_hook_config(Json{{"bindings", c.bindings}, {"releaseDelayMs", c.delay_ms}});
        ASSERT_TRUE(config);
        auto params = qm::binding_start_params(*config);
        EXPECT_EQ(params.mouse, c.mouse);
        EXPECT_EQ(params.foreground, c.foreground);
        EXPECT_EQ(params.release_delay, c.delay);
        EXPECT_EQ(params.bindings.bindings.front().keys, c.first_keys);
        EXPECT_FALSE(params.record);
    }
    // Recording parameters watch the mouse, not the foreground, with no release delay and record
    // set.
    auto record = qm::record_start_params();
    EXPECT_TRUE(record.record && record.mouse && !record.foreground);
    EXPECT_EQ(record.release_delay.count(), 0);
}

TEST(InputHook, KeysReachThePageAsInputEvents) {
    InputApp t;
    ASSERT_EQ(t.start(Json::array({binding("pushToTalk", {161}), binding("toggleMute", {162, 77}),
                                   binding("toggleDeafen", {65541})}))
                  .error,
              std::nullopt);
    // Mouse watching is on for these bindings, which include 65541.
    EXPECT_TRUE(t.source.last_options.mouse);
    auto keys = t.source.connection();
    keys->key(160, true);  // left Shift matches a binding written with right Shift
    keys->key(163, true);  // right Ctrl
    keys->key(77, true);
    // A repeated press of 77 while still down yields no second toggle: the expected list holds one
    // toggleMute.
    keys->key(77, true);
    // 65541 goes in as a raw input rather than through key().
    keys->push(qm::os::RawInput::key(65541, true));
    keys->key(160, false);
    ASSERT_EQ(t.call("input_stop").value, Json(nullptr));
    EXPECT_EQ(t.events.payloads("input"), (std::vector<Json>{{{"kind", "ptt"}, {"active", true}},
                                                             {{"kind", "toggle"}, {"action", "toggleMute"}},
                                                             {{"kind", "toggle"}, {"action", "toggleDeafen"}},
                                                             {{"kind", "ptt"}, {"active", false}}}));
    EXPECT_FALSE(t.running());
}

TEST(InputHook, StoppingWhileHeldReleasesPushToTalk) {
    InputApp t;
    ASSERT_EQ(t.start(Json::array({binding("pushToTalk", {86})}), 300).error, std::nullopt);
    t.source.connection()->key(86, true);
    // Waiting for the press event ensures the hook has seen the press before the stop.
    ASSERT_EQ(t.events.wait_for("input", 1).size(), 1u);
    // The release still reaches the page even though the stop comes inside the 300ms delay.
    t.call("input_stop");
    EXPECT_EQ(t.events.payloads("input"),
              (std::vector<Json>{{{"kind", "ptt"}, {"active", true}}, {{"kind", "ptt"}, {"active", false}}}));
}

TEST(InputHook, SweepReleasesAKeyWhoseReleaseWasMissed) {
    InputApp t;
    ASSERT_EQ(t.start(Json::array({binding("pushToTalk", {65539})})).error, std::nullopt);
    auto keys = t.source.connection();
    // set_down sets the state the sweep reads; it emits no event by itself, hence the separate
    // key() press.
    keys->set_down(65539, true);
    keys->key(65539, true);
    ASSERT_EQ(t.events.wait_for("input", 1).size(), 1u);
    keys->set_down(65539, false);
    // The release never arrives as an event; the sweep finds the button up.
    auto events = t.events.wait_for("input", 2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], (Json{{"kind", "ptt"}, {"active", false}}));
    // The first key the sweep asked about is the bound one.
    EXPECT_EQ(keys->asked().front(), 65539u);
}

TEST(InputHook, ForegroundWatch) {
    struct Case {
        Json bindings;
        bool elevated_program;
        std::optional<bool> foreground_now;
        bool watching;
        std::vector<Json> events;
    };
    const Json elevated_on = {{"kind", "elevatedForeground"}, {"elevated", true}};
    // From the cases: the watch runs only with a pushToTalk binding and when the program is not
    // elevated, and elevatedForeground true is sent only when the foreground reports true at
    // start.
    const Case cases[] = {
        {Json::array({binding("pushToTalk", {86})}), false, true, true, {elevated_on}},
        {Json::array({binding("pushToTalk", {86})}), false, false, true, {}},
        {Json::array({binding("pushToTalk", {86})}), true, true, false, {}},
        {Json::array({binding("toggleMute", {77})}), false, true, false, {}},
    };
    for (const auto& c : cases) {
        InputApp t;
        t.source.elevated = c.elevated_program;
        t.source.foreground_now = c.foreground_now;
        ASSERT_EQ(t.start(c.bindings).error, std::nullopt);
        EXPECT_EQ(t.source.connection()->watching(), c.watching);
        t.call("input_stop");
        EXPECT_EQ(t.events.payloads("input"), c.events);
    }
}

TEST(InputHook, RecordingReportsOneCombinationThenEnds) {
    InputApp t;
    ASSERT_EQ(t.call("input_record").value, Json(nullptr));
    EXPECT_TRUE(t.source.last_options.mouse);
    auto keys = t.source.connection();
    // 162 down, then 75 down and both up, makes one combination, reported as [17,75]; the later 65
    // press and release are ignored because the hook has ended.
    keys->key(162, true);
    keys->key(75, true);
    keys->key(75, false);
    keys->key(162, false);
    keys->key(65, true);
    keys->key(65, false);
    auto events = t.events.wait_for("input", 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].dump(), R"({"kind":"recorded","keys":[17,75]})");
    // The hook thread ended by itself; stopping it later still answers.
    EXPECT_EQ(t.call("input_stop").value, Json(nullptr));
    EXPECT_EQ(t.events.payloads("input").size(), 1u);
}

TEST(InputHook, StartFailuresLeaveNoHook) {
    struct Case {
        const char* name;
        std::function<void(FakeInputSource&)> arrange;
        const char* error;
    };
    const Case cases[] = {
        {"keyboard cannot be watched", [](FakeInputSource& s) { s.connect_error = "no display (os error 2)"; },
         "keyboard hook: no display (os error 2)"},
        {"hook thread fails before its report", [](FakeInputSource& s) { s.throw_on_connect = true; },
         "input hook thread died"},
    };
    for (const auto& c : cases) {
        InputApp t;
        // An empty binding list still starts a hook, giving a first connection to check.
        ASSERT_EQ(t.start(Json::array()).error, std::nullopt);
        auto first = t.source.connection();
        c.arrange(t.source);
        EXPECT_EQ(t.start(Json::array({binding("toggleMute", {77})})).error, std::optional<std::string>(c.error))
            << c.name;
        // The running hook is told to quit before the new one fails, so a failed start leaves no
        // hook at all.
        EXPECT_TRUE(first->quit_requested()) << c.name;
        EXPECT_FALSE(t.running()) << c.name;
        // The arranged failure persists, so recording fails the same way.
        EXPECT_EQ(t.call("input_record").error, std::optional<std::string>(c.error)) << c.name;
        EXPECT_FALSE(t.running()) << c.name;
    }
}

TEST(InputHook, ForwardThreadThatCannotStartRemovesTheHook) {
    FakeInputSource source;
    std::vector<std::string> names;
    // The spawn callback records each thread name and refuses only the forward thread, so the hook
    // thread starts first and must then be shut down.
    qm::HookStart start{qm::record_start_params(), &source, [](const qm::InputEvent&) {},
                        [&](std::string_view name, std::function<void()> body) -> qm::Result<qm::NativeThread> {
                            names.emplace_back(name);
                            if (name == "qm-input-forward")
                                return qm::fail("Resource temporarily unavailable (os error 11)");
                            return qm::spawn_input_thread(name, std::move(body));
                        }};
    auto hook = qm::start_input_hook(std::move(start));
    ASSERT_FALSE(hook);
    EXPECT_EQ(hook.error(), "Resource temporarily unavailable (os error 11)");
    // Order shows the hook thread is spawned before the forward thread.
    EXPECT_EQ(names, (std::vector<std::string>{"qm-input-hook", "qm-input-forward"}));
    EXPECT_TRUE(source.connection()->quit_requested());
    // The hook thread has ended: nothing holds its connection any more.
    EXPECT_EQ(source.connection().use_count(), 2);
}

TEST(InputHook, ThreadsCarryTheirNames) {
    FakeInputSource source;
    std::vector<std::string> seen;
    std::mutex mutex;
    qm::HookStart start{qm::record_start_params(), &source, [](const qm::InputEvent&) {},
                        [&](std::string_view name, std::function<void()> body) {
                            // Each thread reads its own name before running its body; threads
                            // start in any order, hence the sort below.
                            return qm::spawn_input_thread(name, [&, body = std::move(body)] {
                                char buffer[32] = {};
                                pthread_getname_np(pthread_self(), buffer, sizeof buffer);
                                {
                                    std::lock_guard lock(mutex);
                                    seen.emplace_back(buffer);
                                }
                                body();
                            });
                        }};
    auto hook = qm::start_input_hook(std::move(start));
    ASSERT_TRUE(hook);
    (*hook)->stop();
    std::sort(seen.begin(), seen.end());
    // Linux thread names hold at most 15 characters, so qm-input-forward reads back as
    // qm-input-forwar.
    EXPECT_EQ(seen, (std::vector<std::string>{"qm-input-forwar", "qm-input-hook"}));
}

TEST(InputHook, PoisonedLock) {
    InputApp t;
    // A throw inside the state holder marks the input state poisoned; the exception itself still
    // reaches the caller.
    EXPECT_THROW(qm::with_input_state(t.states.input,
                                      [](std::shared_ptr<qm::InputHook>&) -> qm::Result<Json> {
                                          throw std::runtime_error("holder failed");
                                      }),
                 std::runtime_error);
    for (const char* name : {"input_start", "input_record", "input_stop"}) {
        auto answer = name == std::string("input_start") ? t.start(Json::array()) : t.call(name);
        EXPECT_EQ(answer.error, std::optional<std::string>("poisoned lock: another task failed inside")) << name;
    }
    // The poisoned state refuses every command before any connection is made.
    EXPECT_EQ(t.source.connects, 0);
    // Cleared so the fixture's destructor can call input_stop on a usable state.
    t.states.input.hook.poisoned = false;
}

TEST(InputHook, StopWithoutAHookAnswersNull) {
    InputApp t;
    // Stopping with no hook, even twice, answers null rather than an error.
    EXPECT_EQ(t.call("input_stop").value, Json(nullptr));
    EXPECT_EQ(t.call("input_stop").value, Json(nullptr));
}

TEST(InputHook, WithoutAnInputSourceTheKeyboardCannotBeWatched) {
    TestApp t("no-input");
    // The plain TestApp never sets services.input, so hook start fails with this text.
    EXPECT_EQ(t.call("input_record").error,
              std::optional<std::string>("keyboard hook: no input source in this session"));
}

}  // namespace
