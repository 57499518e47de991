/*
 * Tests how the main window's bounds are saved, restored and acted on, with fakes for the window,
 * the memory target and the event sink. parse_geometry and serialize_geometry convert window.json,
 * and restore_window_geometry applies that file at start. attach_main_window_events wires the fake
 * window's handler and close request to the app, so moves and resizes update the shell's geometry
 * record. Close, quit and focus are then driven through the fake, whose calls list records the
 * order of window operations.
 */
#include "shell/window_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "fakes/fake_event_sink.h"
#include "fakes/fake_main_window.h"
#include "fakes/fake_memory_target.h"
#include "fakes/test_app.h"
#include "lib/process_values.h"
#include "shell/window_control.h"

namespace {

using qm::Geometry;
using qm::os::MemoryLevel;
using qm::os::WindowEvent;
using qm::test::FakeEventSink;
using qm::test::FakeMainWindow;
using qm::test::FakeMemoryTarget;
using qm::test::TestApp;
using Calls = std::vector<std::string>;

// Reads the whole file into one string, with the contents kept as they are.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Overwrites the file through a temporary stream, which is flushed and closed at the end of the
// statement.
void write_file(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

// Builds an app with the fake window and memory target set as services before
// attach_main_window_events is called, so the event wiring sees both.
struct WindowApp {
    TestApp t;
    FakeMainWindow window;
    FakeMemoryTarget memory;
    explicit WindowApp(const std::string& name) : t(name) {
        t.services.window = &window;
        t.services.memory = &memory;
        qm::attach_main_window_events(t.app);
    }
    // The geometry file sits in the shell's data directory.
    std::filesystem::path file() const { return t.states.shell.data_dir / "window.json"; }
    // The in-memory record that event handlers update, read without touching the file.
    std::optional<Geometry> record() const { return t.states.shell.geometry.value; }
};

// Writing gives compact JSON with a fixed key order. Reading takes an object with keys in any
// order and extra keys ignored, or a five-element array in x, y, w, h, maximized order. It refuses
// duplicate keys, a missing key, a negative size, a fraction, a non-boolean flag and a short
// array. It also refuses 2147483648, which is one past the largest 32-bit int.
TEST(WindowFile, WritesCompactlyAndReadsBothForms) {
    EXPECT_EQ(qm::serialize_geometry({-1920, 35, 1200, 760, true}),
              R"({"x":-1920,"y":35,"w":1200,"h":760,"maximized":true})");
    struct Case {
        const char* text;
        std::optional<Geometry> expected;
    };
    const Case cases[] = {
        {R"({"x":10,"y":-20,"w":1200,"h":760,"maximized":false})", Geometry{10, -20, 1200, 760, false}},
        {R"({"maximized":true,"h":700,"w":900,"y":2,"x":1,"extra":[1]})", Geometry{1, 2, 900, 700, true}},
        {R"([5, 6, 1000, 650, true])", Geometry{5, 6, 1000, 650, true}},
        {R"({"x":10,"x":11,"y":0,"w":1200,"h":760,"maximized":false})", std::nullopt},
        {R"({"x":10,"y":0,"w":1200,"h":760})", std::nullopt},
        {R"({"x":10,"y":0,"w":-5,"h":760,"maximized":false})", std::nullopt},
        {R"({"x":10.5,"y":0,"w":1200,"h":760,"maximized":false})", std::nullopt},
        {R"({"x":2147483648,"y":0,"w":1200,"h":760,"maximized":false})", std::nullopt},
        {R"({"x":1,"y":0,"w":1200,"h":760,"maximized":"yes"})", std::nullopt},
        {R"([5, 6, 1000, 650])", std::nullopt},
        {R"(not json)", std::nullopt},
        {R"("text")", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(qm::parse_geometry(c.text), c.expected) << c.text;
}

// Size and position are set only when the bounds are at least 600 by 400 and land on a reported
// monitor. Maximise is applied on its own, and the parsed record is kept in shell state even when
// its bounds are refused.
TEST(WindowRestore, AppliesOnlyBoundsThatLandOnAMonitorAndAreLargeEnough) {
    struct Case {
        const char* name;
        const char* file;  // nullptr: no file
        std::vector<qm::os::MonitorRect> monitors;
        bool monitors_fail;
        bool start_minimized;
        Calls calls;
        std::optional<Geometry> record;
    };
    // The second layout puts a 1280-wide monitor left of the primary, so x=-1000 is on screen only
    // with both monitors present.
    const std::vector<qm::os::MonitorRect> one{{0, 0, 1920, 1080}};
    const std::vector<qm::os::MonitorRect> two{{-1280, 0, 1280, 1024}, {0, 0, 1920, 1080}};
    // What a case ends with when nothing is applied and the window was not started minimised.
    const Calls shown{"show", "set_focus"};
    // The edge cases show that the monitor's left and top edges count as inside and its right edge
    // as outside. Width 599 and height 399 are each one under the minimum, and 600x400 is the
    // smallest size applied. A started-minimised window gets its bounds and maximise but is
    // neither shown nor focused.
    const Case cases[] = {
        {"applied",
         R"({"x":100,"y":50,"w":1000,"h":700,"maximized":false})",
         one,
         false,
         false,
         {"set_size 1000x700", "set_position 100,50", "show", "set_focus"},
         Geometry{100, 50, 1000, 700, false}},
        {"left monitor, signed",
         R"({"x":-1000,"y":10,"w":900,"h":600,"maximized":false})",
         two,
         false,
         false,
         {"set_size 900x600", "set_position -1000,10", "show", "set_focus"},
         Geometry{-1000, 10, 900, 600, false}},
        {"monitor unplugged", R"({"x":-1000,"y":10,"w":900,"h":600,"maximized":false})", one, false, false, shown,
         Geometry{-1000, 10, 900, 600, false}},
        {"probe on the right edge is outside", R"({"x":1880,"y":0,"w":900,"h":600,"maximized":false})", one, false,
         false, shown, Geometry{1880, 0, 900, 600, false}},
        {"probe on the left edge is inside",
         R"({"x":-40,"y":-20,"w":900,"h":600,"maximized":false})",
         one,
         false,
         false,
         {"set_size 900x600", "set_position -40,-20", "show", "set_focus"},
         Geometry{-40, -20, 900, 600, false}},
        {"too narrow, kept, still maximised",
         R"({"x":0,"y":0,"w":599,"h":600,"maximized":true})",
         one,
         false,
         false,
         {"maximize", "show", "set_focus"},
         Geometry{0, 0, 599, 600, true}},
        {"too low", R"({"x":0,"y":0,"w":600,"h":399,"maximized":false})", one, false, false, shown,
         Geometry{0, 0, 600, 399, false}},
        {"smallest applied",
         R"({"x":0,"y":0,"w":600,"h":400,"maximized":false})",
         one,
         false,
         false,
         {"set_size 600x400", "set_position 0,0", "show", "set_focus"},
         Geometry{0, 0, 600, 400, false}},
        {"no monitor list",
         R"({"x":0,"y":0,"w":900,"h":600,"maximized":true})",
         {},
         true,
         false,
         {"maximize", "show", "set_focus"},
         Geometry{0, 0, 900, 600, true}},
        {"empty monitor list",
         R"({"x":0,"y":0,"w":900,"h":600,"maximized":false})",
         {},
         false,
         false,
         shown,
         Geometry{0, 0, 900, 600, false}},
        {"malformed file", R"({"x":0)", one, false, false, shown, std::nullopt},
        {"no file", nullptr, one, false, false, shown, std::nullopt},
        {"started minimised",
         R"([10, 10, 900, 600, true])",
         one,
         false,
         true,
         {"set_size 900x600", "set_position 10,10", "maximize"},
         Geometry{10, 10, 900, 600, true}},
        {"started minimised, no file", nullptr, one, false, true, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh window per case starts with an empty calls list.
        TestApp t("restore");
        FakeMainWindow window;
        window.screens = c.monitors;
        // This makes the monitor query fail, unlike an empty screens list, which succeeds with no
        // monitors. Either way the bounds are refused.
        if (c.monitors_fail) window.monitors_error = "no monitors";
        if (c.file) write_file(t.states.shell.data_dir / "window.json", c.file);
        // Restore runs on the window directly, without the event wiring.
        qm::restore_window_geometry(t.states.shell, window, c.start_minimized);
        EXPECT_EQ(window.calls, c.calls) << c.name;
        EXPECT_EQ(t.states.shell.geometry.value, c.record) << c.name;
    }
}

// Move and resize events copy the window's normal position and size into the record. While the
// window is minimised nothing changes, and while it is maximised only the flag is updated, so the
// record keeps the bounds to return to.
TEST(WindowCapture, FollowsTheNormalBoundsOnly) {
    WindowApp w("capture");
    w.window.position = qm::os::Point{30, 40};
    w.window.size = qm::os::Size{1000, 700};
    w.window.handler(WindowEvent::moved);
    EXPECT_EQ(w.record(), (Geometry{30, 40, 1000, 700, false}));

    // Minimised: the record keeps the bounds from before.
    w.window.minimized = true;
    // The position reported while minimised must not reach the record.
    w.window.position = qm::os::Point{-32000, -32000};
    w.window.handler(WindowEvent::resized);
    EXPECT_EQ(w.record(), (Geometry{30, 40, 1000, 700, false}));

    // Maximised: only the flag changes.
    w.window.minimized = false;
    w.window.maximized = true;
    w.window.position = qm::os::Point{0, 0};
    w.window.size = qm::os::Size{1920, 1080};
    w.window.handler(WindowEvent::resized);
    EXPECT_EQ(w.record(), (Geometry{30, 40, 1000, 700, true}));

    // A failed query counts as not maximised; a missing bound leaves the record alone.
    w.window.maximized = std::nullopt;
    w.window.size = std::nullopt;
    // With the size unknown, the event leaves the record as it was.
    w.window.handler(WindowEvent::moved);
    EXPECT_EQ(w.record(), (Geometry{30, 40, 1000, 700, true}));
    w.window.size = qm::os::Size{1100, 720};
    // Once the size is back, the event takes position 0,0 and 1100x720, and the unknown maximised
    // state is stored as false.
    w.window.handler(WindowEvent::moved);
    EXPECT_EQ(w.record(), (Geometry{0, 0, 1100, 720, false}));
}

// A window that is maximised before any normal bounds are seen leaves the record empty, and
// quitting with an empty record writes no window.json.
TEST(WindowCapture, MaximisedAtOnceRecordsNothingAndQuitWritesNoFile) {
    WindowApp w("capture-max");
    w.window.maximized = true;
    w.window.handler(WindowEvent::resized);
    EXPECT_EQ(w.record(), std::nullopt);
    qm::quit_app(w.t.app);
    EXPECT_FALSE(std::filesystem::exists(w.file()));
}

// Every close saves the record. With close_to_tray set and not quitting, the close is refused and
// the window hidden. The memory target then goes to low when the memory saver is on and to normal
// when it is off, and an accepted close sets no level.
TEST(WindowClose, HidesToTheTrayOrEndsAndSavesEitherWay) {
    struct Case {
        bool close_to_tray;
        bool quitting;
        bool saver;
        bool closes;
        std::vector<MemoryLevel> levels;
    };
    const Case cases[] = {
        {true, false, true, false, {MemoryLevel::low}},
        {true, false, false, false, {MemoryLevel::normal}},
        {false, false, true, true, {}},
        {true, true, true, true, {}},
    };
    for (const auto& c : cases) {
        WindowApp w("close");
        // MEMORY_SAVER_ENABLED is global, so each case sets it.
        qm::MEMORY_SAVER_ENABLED.store(c.saver);
        w.t.states.shell.close_to_tray.store(c.close_to_tray);
        w.t.states.shell.quitting.store(c.quitting);
        w.window.visible = true;
        w.window.position = qm::os::Point{12, 34};

        EXPECT_EQ(w.window.request_close(), c.closes);
        EXPECT_EQ(w.window.visible, c.closes);  // hidden only when the close was refused
        EXPECT_EQ(w.memory.levels(), c.levels);
        // Only the position is set here, so 1200x760 is the size the app sees when no test sets
        // one.
        EXPECT_EQ(read_file(w.file()), R"({"x":12,"y":34,"w":1200,"h":760,"maximized":false})");
    }
    // Puts the global flag back to true for the tests that run after this one.
    qm::MEMORY_SAVER_ENABLED.store(true);
}

// With an event sink attached and close_to_tray off, the first close is refused and hides the
// window. It sends quit-requested once and schedules an exit after 1500 ms, and a second close is
// then accepted without another event.
TEST(WindowClose, WithAPageAFinalCloseQuitsTellingThePageFirst) {
    WindowApp w("close-page");
    FakeEventSink events;
    w.t.services.events = &events;
    w.t.states.shell.close_to_tray.store(false);
    w.window.visible = true;

    EXPECT_FALSE(w.window.request_close());
    EXPECT_FALSE(w.window.visible);
    ASSERT_EQ(events.events().size(), 1u);
    EXPECT_EQ(events.events()[0].first, "quit-requested");
    EXPECT_NE(std::find(w.window.calls.begin(), w.window.calls.end(), "exit 0 after 1500 ms"), w.window.calls.end());
    // The page's answer ends it at once; a close meanwhile is final.
    EXPECT_TRUE(w.window.request_close());
    EXPECT_EQ(events.events().size(), 1u);
}

// Maximising after a move saves the earlier normal bounds with the flag set. A later restore from
// that file sets the bounds first and then maximises.
TEST(WindowClose, MaximiseThenCloseKeepsTheBoundsForTheNextStart) {
    {
        WindowApp w("max-close");
        w.window.position = qm::os::Point{200, 100};
        w.window.size = qm::os::Size{1000, 650};
        w.window.handler(WindowEvent::moved);
        w.window.maximized = true;
        w.window.position = qm::os::Point{0, 0};
        w.window.size = qm::os::Size{1920, 1080};
        w.window.handler(WindowEvent::resized);
        w.window.request_close();
        EXPECT_EQ(read_file(w.file()), R"({"x":200,"y":100,"w":1000,"h":650,"maximized":true})");

        FakeMainWindow next;
        qm::Shell& shell = w.t.states.shell;
        // Clearing the in-memory record makes the restore use the file that the close wrote.
        shell.geometry.value.reset();
        qm::restore_window_geometry(shell, next, false);
        EXPECT_EQ(next.calls, (Calls{"set_size 1000x650", "set_position 200,100", "maximize", "show", "set_focus"}));
    }
}

// Minimising lowers the memory target. The close to the tray then saves the bounds from before the
// minimise, not the position reported while minimised.
TEST(WindowClose, MinimisedThenClosedToTheTrayKeepsTheEarlierBounds) {
    WindowApp w("min-close");
    w.window.position = qm::os::Point{300, 200};
    w.window.handler(WindowEvent::moved);
    w.window.minimized = true;
    w.window.position = qm::os::Point{-32000, -32000};
    w.window.handler(WindowEvent::resized);
    EXPECT_EQ(w.memory.levels(), std::vector<MemoryLevel>{MemoryLevel::low});
    EXPECT_FALSE(w.window.request_close());
    EXPECT_EQ(read_file(w.file()), R"({"x":300,"y":200,"w":1200,"h":760,"maximized":false})");
}

// With no event sink, app_quit answers null, sets quitting, writes the file and exits with 0 at
// once, and any later close is accepted.
TEST(WindowQuit, SetsTheFlagSavesAndEndsWithZeroThenEveryCloseIsFinal) {
    WindowApp w("quit");
    w.window.position = qm::os::Point{5, 6};
    auto answer = w.t.call("app_quit");
    ASSERT_FALSE(answer.error) << *answer.error;
    EXPECT_EQ(*answer.value, nullptr);
    EXPECT_TRUE(w.t.states.shell.quitting.load());
    EXPECT_EQ(read_file(w.file()), R"({"x":5,"y":6,"w":1200,"h":760,"maximized":false})");
    EXPECT_EQ(w.window.calls.back(), "exit 0");
    EXPECT_TRUE(w.window.request_close());
}

// With a page attached, the first quit sends quit-requested and schedules a delayed exit. A second
// app_quit exits at once and sends no further event.
TEST(WindowQuit, WithAPageItIsToldFirstAndTheSecondAskEndsAtOnce) {
    WindowApp w("quit-page");
    FakeEventSink events;
    w.t.services.events = &events;
    qm::quit_app(w.t.app);
    ASSERT_EQ(events.events().size(), 1u);
    EXPECT_EQ(events.events()[0].first, "quit-requested");
    // Bounded: the program ends by itself when the page never answers.
    EXPECT_EQ(w.window.calls.back(), "exit 0 after 1500 ms");
    EXPECT_TRUE(w.t.states.shell.quitting.load());
    EXPECT_EQ(*w.t.call("app_quit").value, nullptr);
    EXPECT_EQ(w.window.calls.back(), "exit 0");
    EXPECT_EQ(events.events().size(), 1u);
}

// window_show un-minimises, shows and focuses in that order, and sets the memory target back to
// normal.
TEST(WindowFocus, BringsTheWindowUpAndTheMemoryTargetBack) {
    WindowApp w("focus");
    w.window.minimized = true;
    auto answer = w.t.call("window_show");
    ASSERT_FALSE(answer.error) << *answer.error;
    EXPECT_EQ(*answer.value, nullptr);
    EXPECT_EQ(w.window.calls, (Calls{"unminimize", "show", "set_focus"}));
    EXPECT_EQ(w.memory.levels(), std::vector<MemoryLevel>{MemoryLevel::normal});
    EXPECT_TRUE(w.window.visible);
}

// Shown again maximised, a hidden window is mapped with its recorded bounds first: the desktop
// keeps those it is mapped with as the ones to go back to. Bounds the restore would refuse are
// left, and a window on screen or not maximised is only shown.
TEST(WindowFocus, AHiddenMaximisedWindowGetsItsRecordedBoundsBeforeItShows) {
    struct Case {
        const char* name;
        bool visible, maximized;
        std::optional<Geometry> record;
        Calls calls;
    };
    // The refusals match restore: x=5000 counts as off every monitor here, and width 599 is under
    // the 600 minimum.
    const Case cases[] = {
        {"hidden maximised",
         false,
         true,
         Geometry{100, 150, 1000, 700, true},
         {"unminimize", "set_size 1000x700", "set_position 100,150", "maximize", "show", "set_focus"}},
        {"off every monitor",
         false,
         true,
         Geometry{5000, 150, 1000, 700, true},
         {"unminimize", "maximize", "show", "set_focus"}},
        {"too small", false, true, Geometry{100, 150, 599, 700, true}, {"unminimize", "maximize", "show", "set_focus"}},
        {"no record", false, true, std::nullopt, {"unminimize", "show", "set_focus"}},
        {"on screen", true, true, Geometry{100, 150, 1000, 700, true}, {"unminimize", "show", "set_focus"}},
        {"not maximised", false, false, Geometry{100, 150, 1000, 700, false}, {"unminimize", "show", "set_focus"}},
    };
    for (const auto& c : cases) {
        // Each case gets its own app, named from its index in the array by pointer difference.
        WindowApp w(std::string("focus-max-") + std::to_string(&c - cases));
        w.window.visible = c.visible;
        w.window.maximized = c.maximized;
        w.t.states.shell.geometry.value = c.record;
        qm::focus_main_window(w.t.app);
        EXPECT_EQ(w.window.calls, c.calls) << c.name;
        // Focusing never changes the record, whether or not its bounds were applied.
        EXPECT_EQ(w.record(), c.record) << c.name;
    }
}

// With no window set, window_show still answers null and leaves the memory target untouched.
TEST(WindowFocus, WithoutAWindowNothingHappens) {
    TestApp t("focus-none");
    FakeMemoryTarget memory;
    t.services.memory = &memory;
    EXPECT_EQ(*t.call("window_show").value, nullptr);
    EXPECT_TRUE(memory.levels().empty());
}

}  // namespace
