/*
 * Tests process statistics on Linux. stat_times reads user and system ticks from a /proc stat
 * line, and kib_field_bytes reads a "kB" field of status text as bytes. LinuxProcStats and
 * ProcProcessTable are checked on a real tree: SpinningTree forks a child that forks a grandchild,
 * both spinning in burn. The child sends the grandchild's id back over a pipe, and the destructor
 * kills both. The app's process_stats call is then expected to give no CPU share on its first call
 * and, on the second, a share that includes the descendants' work.
 */
#include "os/linux/proc_stats.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "fakes/test_app.h"
#include "lib/process_tree.h"
#include "os/linux/proc_process_table.h"

namespace {

using namespace std::chrono_literals;
using qm::Json;
using qm::os::linux_shell::kib_field_bytes;
using qm::os::linux_shell::LinuxProcStats;
using qm::os::linux_shell::stat_times;

TEST(ProcStatsLinux, StatTimes) {
    // The tail supplies the fields past stime, so the well-formed lines are long enough; the
    // "short" case shows a short line is refused.
    const std::string tail = " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
    struct Case {
        std::string line;
        bool parsed;
        std::uint64_t user, system;
    };
    const Case cases[] = {
        {"4242 (quillmarch) S 1 4242 4242 0 -1 4194304 900 0 0 0 17 5" + tail, true, 17, 5},
        // A command name may hold blanks and parentheses; only the last ")" ends it.
        {"77 (Web (Content) ) R 4242 1 1 0 -1 0 0 0 0 0 123456789012 0" + tail, true, 123456789012, 0},
        {"77 (short) S 1 2 3", false, 0, 0},
        {"77 no name S 1 2 3 4 5 6 7 8 9 10 11 12", false, 0, 0},
        {"77 (bad) S 1 1 1 0 -1 0 0 0 0 0 1 y" + tail, false, 0, 0},
    };
    for (const auto& c : cases) {
        const auto fields = stat_times(c.line);
        ASSERT_EQ(fields.has_value(), c.parsed) << c.line;
        if (!fields) continue;
        EXPECT_EQ(fields->user_ticks, c.user);
        EXPECT_EQ(fields->system_ticks, c.system);
    }
}

TEST(ProcStatsLinux, KibFields) {
    const std::string status =
        "Name:\tquillmarch\nVmRSSX:\t1 kB\nVmRSS:\t   2048 kB\nRssAnon:\t12 kB\nVmSwap:\tnope kB\n";
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {"VmRSS", 2048 * 1024}, {"RssAnon", 12 * 1024},   {"VmSwap", std::nullopt},
        {"Name", std::nullopt}, {"VmPeak", std::nullopt},
    };
    for (const auto& [name, bytes] : cases) EXPECT_EQ(kib_field_bytes(status, name), bytes) << name;
}

// The volatile counter keeps the loop from being optimized away. Since burn never returns, forked
// processes never run on into the test framework.
[[noreturn]] void burn() {
    for (volatile unsigned long spin = 0;; spin = spin + 1) {
    }
}

// A child that starts a grandchild, both spinning until killed.
struct SpinningTree {
    pid_t child = -1;
    pid_t grandchild = -1;

    SpinningTree() {
        int ids[2];
        // If the pipe fails, both ids stay -1 and the test's assertions stop it.
        if (::pipe(ids) != 0) return;
        child = ::fork();
        // In the child, the grandchild spins at once; the child sends its id and then spins too.
        if (child == 0) {
            const pid_t below = ::fork();
            if (below == 0) burn();
            (void)!::write(ids[1], &below, sizeof below);
            burn();
        }
        ::close(ids[1]);
        // A short read marks the grandchild as unknown.
        if (child > 0 && ::read(ids[0], &grandchild, sizeof grandchild) != sizeof grandchild) grandchild = -1;
        ::close(ids[0]);
    }
    // The grandchild is not this process's child, so only the child is waited for after both are
    // killed.
    ~SpinningTree() {
        if (grandchild > 0) ::kill(grandchild, SIGKILL);
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }
};

TEST(ProcStatsLinux, CountsTheDescendantsOfTheRealTree) {
    SpinningTree spinning;
    ASSERT_GT(spinning.child, 0);
    ASSERT_GT(spinning.grandchild, 0);
    qm::os::linux_shell::ProcProcessTable table;
    LinuxProcStats stats;

    const auto tree = qm::own_process_tree(&table);
    ASSERT_FALSE(tree.empty());
    // The tree starts with this process, and the child must come before the grandchild.
    EXPECT_EQ(tree.front(), std::uint32_t(::getpid()));
    const auto child_at = std::find(tree.begin(), tree.end(), std::uint32_t(spinning.child));
    const auto grandchild_at = std::find(tree.begin(), tree.end(), std::uint32_t(spinning.grandchild));
    ASSERT_NE(child_at, tree.end());
    ASSERT_NE(grandchild_at, tree.end());
    EXPECT_LT(child_at, grandchild_at);

    const auto own = stats.usage(std::uint32_t(::getpid()));
    ASSERT_TRUE(own && own->memory && own->cpu_time);
    EXPECT_GT(own->memory->working_set, 0u);
    EXPECT_GT(own->memory->private_bytes, 0u);
    // No process holds id 0x7fffffff, so usage gives nothing.
    EXPECT_FALSE(stats.usage(0x7fffffff)) << "no such process";

    qm::test::TestApp t("proc-stats-real");
    t.services.processes = &table;
    t.services.proc_stats = &stats;
    // The first call has no earlier sample to compare with, so cpuPercent is null. The count is at
    // least 3: this process, the child and the grandchild.
    const auto first = t.call("process_stats");
    ASSERT_TRUE(first.value);
    EXPECT_TRUE((*first.value)["cpuPercent"].is_null());
    EXPECT_GE((*first.value)["processes"], 3);

    // This process sleeps meanwhile: what the share shows is its descendants' work, which would
    // be nothing if they were left out. The bound leaves room for a machine whose other work takes
    // most of the cores.
    std::this_thread::sleep_for(800ms);
    const auto second = t.call("process_stats");
    ASSERT_TRUE(second.value);
    const Json& share = (*second.value)["cpuPercent"];
    ASSERT_TRUE(share.is_number()) << second.value->dump();
    // Two spinning processes keep two logical processors busy, shown as a share of all of them.
    // With 8 processors that is 25, and the test expects more than 2.5. With one processor the 200
    // is capped at 100, and max with 1 keeps the division from being by zero.
    const double full = std::min(100.0, 2 * 100.0 / std::max(stats.logical_processors(), 1u));
    EXPECT_GT(share.get<double>(), 0.1 * full) << second.value->dump();
    EXPECT_LE(share.get<double>(), 100.0);
}

}  // namespace
