/*
 * Tests the processor share cpu_percent computes from two samples of total processor time. It also
 * tests the process_stats call, which sums memory and processor time over the program's own
 * process tree from fake process and statistics sources. The latest sample is kept in shared
 * diagnostic state under its mutex, so the next call can compute a share from it.
 */
#include "lib/process_stats.h"

#include <gtest/gtest.h>

#include "fakes/fake_diag_sources.h"
#include "fakes/fake_process_table.h"
#include "fakes/test_app.h"

namespace {

using namespace std::chrono_literals;
using qm::CpuSample;
using qm::Json;
using qm::test::TestApp;

constexpr std::uint64_t SECOND = 10'000'000;  // in 100-nanosecond units

// before and after are total processor times in 100-nanosecond units. expected is the share in
// percent, or empty when no share can be given.
struct CpuCase {
    const char* what;
    bool has_previous;
    std::chrono::nanoseconds elapsed;
    std::uint64_t before, after;
    unsigned processors;
    std::optional<double> expected;
};

TEST(ProcessStats, ProcessorShareBetweenSamples) {
    // The share is processor time gained, divided by elapsed time times processor count, capped at
    // 100. For example, 2 s of work in 1 s on 8 processors gives 2 / 8 = 25. 13 s on 10 processors
    // gives 130, capped to 100. A total that fell gives 0. A count of 0 is taken as 1, so 1 s in 2
    // s gives 50. No previous sample, or no elapsed time, gives no value.
    const CpuCase cases[] = {
        {"first call", false, 1s, 0, 2 * SECOND, 8, std::nullopt},
        {"2 s of work in 1 s on 8 processors", true, 1s, 5 * SECOND, 7 * SECOND, 8, 25.0},
        {"a burst worth 130 is capped", true, 1s, 0, 13 * SECOND, 10, 100.0},
        {"no time passed", true, 0s, 0, SECOND, 4, std::nullopt},
        {"an ended process made the total shrink", true, 1s, 9 * SECOND, 4 * SECOND, 2, 0.0},
        {"no processor count counts as one", true, 2s, 0, SECOND, 0, 50.0},
        {"sub-interval time still counts", true, 250ms, 0, SECOND / 8, 1, 50.0},
    };
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    for (const auto& c : cases) {
        const CpuSample previous{start, c.before};
        const CpuSample now{start + c.elapsed, c.after};
        const auto share = qm::cpu_percent(c.has_previous ? &previous : nullptr, now, c.processors);
        ASSERT_EQ(share.has_value(), c.expected.has_value()) << c.what;
        if (share) EXPECT_DOUBLE_EQ(*share, *c.expected) << c.what;
    }
}

qm::os::ProcessUsage usage(std::optional<qm::os::ProcessMemory> memory, std::optional<std::uint64_t> cpu) {
    return {memory, cpu};
}

TEST(ProcessStats, SumsTheTreeAndKeepsTheSampleBetweenCalls) {
    TestApp t("process-stats");
    qm::test::FakeProcessTable table;
    qm::test::FakeProcStats stats;
    stats.processors = 8;
    // 10 the program, 11..15 its helpers: 14 has ended (memory gone, times left), 15 cannot be looked
    // at. 16 is not the program's and never counts.
    table.self = 10;
    // Entries pair a process id with its parent's id, so the tree under 10 is 11, 13 and 15, with
    // 12 under 11 and 14 under 12; 16 hangs off 1.
    table.entries =
        std::vector<qm::os::ProcessEntry>{{10, 1}, {11, 10}, {12, 11}, {13, 10}, {14, 12}, {15, 10}, {16, 1}};
    stats.usages = {
        {10, usage(qm::os::ProcessMemory{1000, 600}, SECOND)},
        {11, usage(qm::os::ProcessMemory{200, 100}, SECOND)},
        {12, usage(qm::os::ProcessMemory{30, 20}, std::nullopt)},
        {13, usage(qm::os::ProcessMemory{4, 3}, 0)},
        {14, usage(std::nullopt, 5 * SECOND)},
        {16, usage(qm::os::ProcessMemory{1 << 30, 1 << 30}, 99 * SECOND)},
    };
    t.services.processes = &table;
    t.services.proc_stats = &stats;

    const auto first = t.call("process_stats");
    ASSERT_TRUE(first.value) << first.error.value_or("");
    // Working set is 1000+200+30+4 = 1234 and private bytes are 600+100+20+3 = 723, from the four
    // tree members with memory. That is also the process count. The first call has no earlier
    // sample, so the share is null.
    EXPECT_EQ(first.value->dump(), R"({"workingSet":1234,"privateBytes":723,"cpuPercent":null,"processes":4})");
    {
        std::lock_guard lock(t.states.diag.cpu_sample.mutex);
        ASSERT_TRUE(t.states.diag.cpu_sample.value);
        // Processor time is summed over tree members that report one: 1 + 1 + 0 + 5 seconds from
        // 10, 11, 13 and 14 makes 7. 12 reports none and 16 is outside the tree.
        EXPECT_EQ(t.states.diag.cpu_sample.value->cpu_time, 7 * SECOND);
    }

    // Far more work than the elapsed time allows: only the difference since the first call counts,
    // and the share stays within 100.
    stats.run(14, 1000 * SECOND);
    const auto second = t.call("process_stats");
    ASSERT_TRUE(second.value);
    // The jump to 1000 s for process 14 far exceeds one elapsed interval times 8 processors, so
    // the share is capped at 100.
    EXPECT_EQ((*second.value)["cpuPercent"], 100.0);

    // The sleep makes the elapsed time nonzero, which would otherwise give no share. With no new
    // processor time since the second call, the share is 0.
    std::this_thread::sleep_for(20ms);
    const auto idle = t.call("process_stats");
    ASSERT_TRUE(idle.value);
    EXPECT_EQ((*idle.value)["cpuPercent"], 0.0);
}

// Without process sources the call still succeeds with zero figures, on the first call and on the
// next.
TEST(ProcessStats, WithoutASourceAnswersEmptyFigures) {
    TestApp t("process-stats-none");
    for (int call = 0; call < 2; ++call) {
        const auto answer = t.call("process_stats");
        ASSERT_TRUE(answer.value);
        EXPECT_EQ((*answer.value)["workingSet"], 0);
        EXPECT_EQ((*answer.value)["processes"], 0);
    }
}

}  // namespace
