/*
 * Checks KeyTracker, which turns a series of key presses and releases into HookMessages, either
 * for configured bindings or for recording a key combination; it also checks the key code folding
 * the tracker relies on. Each test builds a tracker from start params and passes it a callback
 * that collects what it sends. The test feeds handle_key_event calls in order, then compares the
 * collected messages, or the tracker's sweep and finished state, with what it expects. Table cases
 * stream their name into each failure, so a failing row names itself.
 */
#include <gtest/gtest.h>

#include "input/hook/key_tracker.h"
#include "os/key_code.h"

namespace {

using qm::BindingAction;
using qm::HookMessage;
using qm::KeyTracker;

// Short names for the three binding actions, to keep the case tables readable.
constexpr auto PTT = BindingAction::push_to_talk;
constexpr auto MUTE = BindingAction::toggle_mute;
constexpr auto DEAFEN = BindingAction::toggle_deafen;

// One key event for run: pressed is true for a press and false for a release.
struct Step {
    bool pressed;
    std::uint32_t code;
};
constexpr Step down(std::uint32_t code) { return {true, code}; }
constexpr Step up(std::uint32_t code) { return {false, code}; }

// Wraps a binding list in a HookConfig with its second field fixed at 0, and builds the tracker's
// start params from it.
qm::HookStartParams bindings(std::vector<qm::Binding> list) {
    qm::HookConfig config{std::move(list), 0};
    return qm::binding_start_params(config);
}

// A new tracker is built for each call, so no held key or toggle state leaks between cases. Each
// code is folded before the tracker sees it, so cases can use left and right codes such as 160 and
// 161 and expect them to merge into 16.
std::vector<HookMessage> run(qm::HookStartParams params, const std::vector<Step>& steps) {
    std::vector<HookMessage> sent;
    KeyTracker tracker(std::move(params), [&](HookMessage m) { sent.push_back(std::move(m)); });
    for (auto step : steps) tracker.handle_key_event(step.pressed, qm::fold_key_code(step.code));
    return sent;
}

// Each case lists bindings, key events and the exact messages expected, in order. Repeats, extra
// held keys and the order of presses are all covered.
TEST(KeyTracker, BindingTimelines) {
    struct Case {
        const char* name;
        std::vector<qm::Binding> bindings;
        std::vector<Step> steps;
        std::vector<HookMessage> expected;
    };
    // In "one key event can change several bindings", down(77) turns on PTT {77} and sends
    // ptt(true). Then down(17) turns on PTT {17}, sending a second ptt(true), and completes MUTE
    // {17,77}, sending toggle(MUTE). Last, up(77) drops PTT {77} and sends ptt(false), while PTT
    // {17} stays on. Push-to-talk edges are therefore sent per binding, not merged.
    const Case cases[] = {
        {"auto-repeat sends nothing after the first press",
         {{MUTE, {77}}},
         {down(77), down(77), down(77), up(77)},
         {HookMessage::toggle(MUTE)}},
        {"extra keys held do not matter",
         {{MUTE, {17, 77}}},
         {down(17), down(16), down(77)},
         {HookMessage::toggle(MUTE)}},
        {"order of the keys does not matter", {{MUTE, {17, 77}}}, {down(77), down(17)}, {HookMessage::toggle(MUTE)}},
        {"a toggle fires again only after it was let go",
         {{DEAFEN, {17, 68}}},
         {down(17), down(68), up(68), down(68), up(17), up(68)},
         {HookMessage::toggle(DEAFEN), HookMessage::toggle(DEAFEN)}},
        {"two toggles on the same keys both fire, in configured order",
         {{DEAFEN, {75}}, {MUTE, {75}}},
         {down(75)},
         {HookMessage::toggle(DEAFEN), HookMessage::toggle(MUTE)}},
        {"push-to-talk reports both edges",
         {{PTT, {86}}},
         {down(86), up(86)},
         {HookMessage::ptt(true), HookMessage::ptt(false)}},
        {"left and right Shift are one key: the second changes nothing",
         {{PTT, {16}}},
         {down(160), down(161), up(161), up(160)},
         {HookMessage::ptt(true), HookMessage::ptt(false)}},
        {"a binding written with the right-hand code matches the left-hand key",
         {{MUTE, {165, 65}}},
         {down(164), down(65)},
         {HookMessage::toggle(MUTE)}},
        {"right Ctrl and left Ctrl fold to 17",
         {{PTT, {162}}},
         {down(163), up(162)},
         {HookMessage::ptt(true), HookMessage::ptt(false)}},
        {"a key already down when the hook started is released without effect", {{PTT, {86}}}, {up(86), up(17)}, {}},
        {"mouse codes bind like keys",
         {{PTT, {65539}}, {MUTE, {65540}}, {DEAFEN, {65541}}},
         {down(65539), down(65540), down(65541), up(65539)},
         {HookMessage::ptt(true), HookMessage::toggle(MUTE), HookMessage::toggle(DEAFEN), HookMessage::ptt(false)}},
        {"one key event can change several bindings",
         {{PTT, {17}}, {MUTE, {17, 77}}, {PTT, {77}}},
         {down(77), down(17), up(77)},
         {HookMessage::ptt(true), HookMessage::ptt(true), HookMessage::toggle(MUTE), HookMessage::ptt(false)}},
        {"an empty list of bindings never sends", {}, {down(17), down(77), up(17)}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(run(bindings(c.bindings), c.steps), c.expected) << c.name;
}

// In recording mode no binding fires. The tracker keeps the largest set of keys held together and
// reports it once, with codes folded and ascending. For example, A+B is held first, then B+C. B+C
// is the same size, not larger, so {65,66} is kept.
TEST(KeyTracker, RecordingReportsTheLargestCombinationOnceAndEnds) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<HookMessage> expected;
    };
    const Case cases[] = {
        {"Ctrl then K", {down(162), down(75), up(75), up(162)}, {HookMessage::recorded({17, 75})}},
        {"the first largest set wins, ascending",
         {down(65), down(66), up(65), down(67), up(66), up(67)},
         {HookMessage::recorded({65, 66})}},
        {"auto-repeat and folded pairs do not grow the set",
         {down(160), down(161), down(160), down(70), up(70), up(160)},
         {HookMessage::recorded({16, 70})}},
        {"mouse buttons are recorded", {down(65540), up(65540)}, {HookMessage::recorded({65540})}},
        {"nothing after the first report", {down(65), up(65), down(66), up(66)}, {HookMessage::recorded({65})}},
        {"a fifth key held at once ends the recording",
         {down(65), down(66), down(67), down(68), down(69), up(69)},
         {HookMessage::recorded({65, 66, 67, 68, 69})}},
        {"a release without a press reports nothing", {up(65)}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(run(qm::record_start_params(), c.steps), c.expected) << c.name;

    // Pressing a key does not finish a recording; the release that follows a press does.
    KeyTracker tracker(qm::record_start_params(), [](HookMessage) {});
    tracker.handle_key_event(true, 65);
    EXPECT_FALSE(tracker.finished());
    tracker.handle_key_event(false, 65);
    EXPECT_TRUE(tracker.finished());
}

// The sweep runs while push-to-talk is on. Each pass asks the predicate about every held code in
// the order it was pressed. A code the predicate reports as up is released as if its release event
// had arrived.
TEST(KeyTracker, SweepReleasesOnlyKeysThatAreUp) {
    std::vector<HookMessage> sent;
    KeyTracker tracker(bindings({{PTT, {65539}}, {MUTE, {77}}}), [&](HookMessage m) { sent.push_back(m); });
    EXPECT_FALSE(tracker.sweep_running());
    tracker.handle_key_event(true, 65539);
    tracker.handle_key_event(true, 77);
    EXPECT_TRUE(tracker.sweep_running());

    std::vector<std::uint32_t> asked;
    tracker.sweep_stuck_keys([&](std::uint32_t code) {
        asked.push_back(code);
        return true;
    });
    // Every code answered true, so nothing was released and the sweep keeps running.
    EXPECT_EQ(asked, (std::vector<std::uint32_t>{65539, 77}));
    EXPECT_TRUE(tracker.sweep_running());

    // The middle button's release went unseen; M is still held.
    tracker.sweep_stuck_keys([](std::uint32_t code) { return code == 77; });
    // Releasing 65539 turned PTT {65539} off and sent ptt(false), which stops the sweep. 77 stays
    // held because the predicate said it is still down.
    EXPECT_FALSE(tracker.sweep_running());
    EXPECT_EQ(tracker.pressed(), (std::vector<std::uint32_t>{77}));
    EXPECT_EQ(sent,
              (std::vector<HookMessage>{HookMessage::ptt(true), HookMessage::toggle(MUTE), HookMessage::ptt(false)}));
}

// The running state follows the latest push-to-talk change, not whether any push-to-talk binding
// is still on.
TEST(KeyTracker, SweepStopsOnlyWhenTheLastPushToTalkChangeIsARelease) {
    KeyTracker tracker(bindings({{PTT, {65}}, {PTT, {66}}}), [](HookMessage) {});
    tracker.handle_key_event(true, 65);
    tracker.handle_key_event(true, 66);
    tracker.handle_key_event(false, 65);
    // The last change was a release, although B still holds push-to-talk on.
    EXPECT_FALSE(tracker.sweep_running());
    tracker.handle_key_event(true, 65);
    EXPECT_TRUE(tracker.sweep_running());
}

// The first report of false sends nothing, so the tracker starts out treating the foreground as
// not elevated. Repeated values are dropped.
TEST(KeyTracker, ForegroundElevationIsSentOnChangesOnly) {
    std::vector<HookMessage> sent;
    KeyTracker tracker(bindings({{PTT, {86}}}), [&](HookMessage m) { sent.push_back(m); });
    for (bool elevated : {false, true, true, false, false}) tracker.check_foreground_elevation(elevated);
    EXPECT_EQ(sent, (std::vector<HookMessage>{HookMessage::elevated_foreground(true),
                                              HookMessage::elevated_foreground(false)}));
}

// The pairs 160/161, 162/163 and 164/165 fold to 16, 17 and 18. Their neighbours 159 and 166, the
// folded codes themselves, the mouse code 65539 and 0 pass through unchanged.
TEST(KeyCode, FoldingTable) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {160, 16},  {161, 16}, {162, 17}, {163, 17}, {164, 18},      {165, 18}, {159, 159},
        {166, 166}, {16, 16},  {17, 17},  {18, 18},  {65539, 65539}, {0, 0},
    };
    for (auto [code, folded] : cases) EXPECT_EQ(qm::fold_key_code(code), folded) << code;
}

}  // namespace
