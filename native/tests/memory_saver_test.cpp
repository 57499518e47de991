/*
 * Tests process-tree discovery and the memory saver. process_tree_of walks (pid, parent) snapshot
 * entries out from the program's own id, 100 in the fakes. memory_trim trims every process in that
 * tree and answers null. The webview memory level is set low only when requested while the saver
 * is on. RecordedMemoryTarget tells the page each real change of level. memory_saver_pass lowers
 * the level for a hidden or minimised window and trims every time.
 */
#include "shell/memory_saver.h"

#include <gtest/gtest.h>

#include "fakes/fake_event_sink.h"
#include "fakes/fake_main_window.h"
#include "fakes/fake_memory_target.h"
#include "fakes/fake_process_table.h"
#include "fakes/test_app.h"
#include "lib/process_tree.h"
#include "lib/process_values.h"
#include "os/linux/recorded_memory_target.h"
#include "os/process_table.h"

namespace {

using qm::os::MemoryLevel;
using qm::os::ProcessEntry;
using qm::test::FakeMainWindow;
using qm::test::FakeMemoryTarget;
using qm::test::FakeProcessTable;
using qm::test::TestApp;
using Ids = std::vector<std::uint32_t>;

// The own id comes first, then each generation in snapshot order. In the first case, 101 and 102
// are children of 100, and 230, 250 and 240 follow 101 in the order listed. 300 hangs off pid 1
// and is left out.
TEST(ProcessTree, ListsItselfThenEachLevelInSnapshotOrder) {
    struct Case {
        const char* name;
        std::vector<ProcessEntry> snapshot;
        Ids tree;
    };
    // Already-visited ids are skipped, so the recycled entry naming 100 as a child of 200 cannot
    // loop. An entry naming 100 as its own parent adds nothing.
    const Case cases[] = {
        // The program, its web engine's browser process and that one's renderers and helpers.
        {"engine below the program",
         {{1, 0}, {100, 1}, {230, 101}, {101, 100}, {250, 101}, {240, 101}, {300, 1}, {102, 100}},
         {100, 101, 102, 230, 250, 240}},
        {"alone", {{1, 0}, {100, 1}, {7, 1}}, {100}},
        {"grandchild listed before its parent", {{300, 200}, {200, 100}}, {100, 200, 300}},
        // A recycled id that names a descendant as its parent must not loop or repeat.
        {"recycled parent id", {{200, 100}, {100, 200}, {300, 200}, {200, 300}}, {100, 200, 300}},
        {"own id as its own child", {{100, 100}, {5, 100}}, {100, 5}},
    };
    for (const auto& c : cases) EXPECT_EQ(qm::process_tree_of(100, c.snapshot), c.tree) << c.name;
}

// A table without a snapshot narrows the tree to the own id alone, while no table at all gives an
// empty list.
TEST(ProcessTree, NarrowsToItselfWithoutASnapshot) {
    FakeProcessTable table;
    table.entries = std::nullopt;
    EXPECT_EQ(qm::own_process_tree(&table), Ids{100});
    EXPECT_EQ(qm::own_process_tree(nullptr), Ids{});
}

// Every tree member refuses the trim, yet the answer is still null. All three tree members are
// attempted in tree order, while 103, a child of pid 1, is not touched.
TEST(MemoryTrim, TrimsTheWholeTreeAndAnswersNullEvenWhenNothingCouldBeTrimmed) {
    TestApp t("memory-trim");
    FakeProcessTable table;
    table.entries = std::vector<ProcessEntry>{{101, 100}, {102, 101}, {103, 1}};
    table.refused = {100, 101, 102};
    t.services.processes = &table;
    auto answer = t.call("memory_trim");
    ASSERT_FALSE(answer.error) << *answer.error;
    EXPECT_EQ(*answer.value, nullptr);
    EXPECT_EQ(table.trimmed(), (Ids{100, 101, 102}));
}

TEST(MemoryTarget, LowOnlyWhenAskedAndTheSaverIsOn) {
    TestApp t("memory-target");
    FakeMemoryTarget memory;
    t.services.memory = &memory;
    qm::set_webview_memory_target(t.app, true);
    qm::set_webview_memory_target(t.app, false);
    ASSERT_EQ(*t.call("set_memory_saver", qm::Json{{"enabled", false}}).value, nullptr);
    qm::set_webview_memory_target(t.app, true);
    ASSERT_EQ(*t.call("set_memory_saver", qm::Json{{"enabled", true}}).value, nullptr);
    // The only low comes from the first request made while the saver is on. Requests made while it
    // is off give normal, and turning the saver back on does not lower the level by itself.
    EXPECT_EQ(memory.levels(), (std::vector<MemoryLevel>{MemoryLevel::low, MemoryLevel::normal, MemoryLevel::normal}));
}

// The level is what the page acts on: each change reaches it once, repeats do not.
TEST(MemoryTarget, TellsThePageEachChangeOfLevel) {
    qm::test::FakeEventSink events;
    qm::os::linux_shell::RecordedMemoryTarget target;
    target.set_level(MemoryLevel::low);  // before the page can hear it: only recorded
    target.tell(&events);
    for (MemoryLevel level :
         {MemoryLevel::normal, MemoryLevel::low, MemoryLevel::low, MemoryLevel::normal, MemoryLevel::normal})
        target.set_level(level);
    // Events start only after tell, and a repeated level sends nothing, so five set_level calls
    // give three events.
    EXPECT_EQ(events.payloads("memory-target"), (std::vector<qm::Json>{"normal", "low", "normal"}));
    EXPECT_EQ(target.level(), MemoryLevel::normal);
    // Every set_level call counts as a change, including the one before tell and the repeats: 1
    // plus 5 makes 6.
    EXPECT_EQ(target.changes(), 6u);
}

TEST(MemorySaverPass, LowersAHiddenOrMinimisedWindowAndAlwaysTrims) {
    struct Case {
        const char* name;
        bool visible;
        std::optional<bool> minimized;
        bool saver;
        std::vector<MemoryLevel> levels;
    };
    // A shown window, or one whose minimised state is unknown, leaves the level untouched. With
    // the saver off, a hidden window is set back to normal.
    const Case cases[] = {
        {"hidden (started minimised)", false, false, true, {MemoryLevel::low}},
        {"minimised", true, true, true, {MemoryLevel::low}},
        {"shown", true, false, true, {}},
        {"shown, state unknown", true, std::nullopt, true, {}},
        {"hidden, saver off", false, false, false, {MemoryLevel::normal}},
    };
    for (const auto& c : cases) {
        TestApp t("memory-pass");
        FakeMainWindow window;
        FakeMemoryTarget memory;
        FakeProcessTable table;
        table.entries = std::vector<ProcessEntry>{{101, 100}};
        window.visible = c.visible;
        window.minimized = c.minimized;
        t.services.window = &window;
        t.services.memory = &memory;
        t.services.processes = &table;
        qm::MEMORY_SAVER_ENABLED.store(c.saver);
        // The zero delay makes the pass act at once.
        qm::memory_saver_pass(t.app, std::chrono::milliseconds(0));
        EXPECT_EQ(memory.levels(), c.levels) << c.name;
        // Trimming happens in every case, whatever the window state or saver setting.
        EXPECT_EQ(table.trimmed(), (Ids{100, 101})) << c.name;
    }
    // MEMORY_SAVER_ENABLED is a global that outlives each TestApp, so it is restored to on for
    // later tests.
    qm::MEMORY_SAVER_ENABLED.store(true);
}

}  // namespace
