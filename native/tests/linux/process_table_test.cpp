#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "lib/process_tree.h"
#include "os/linux/proc_process_table.h"
#include "process_churn.h"

namespace {

using qm::os::linux_shell::parent_from_stat;
using qm::os::linux_shell::ProcProcessTable;

// A child that waits until it is killed, after forking `grandchildren` of its own; their ids come
// back over a pipe.
struct Child {
    pid_t id = -1;
    std::vector<pid_t> below;
};

Child spawn_child(int grandchildren) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    pid_t id = ::fork();
    if (id == 0) {
        ::close(fds[0]);
        for (int i = 0; i < grandchildren; ++i) {
            pid_t below = ::fork();
            if (below == 0) {
                ::close(fds[1]);
                ::pause();
                ::_exit(0);
            }
            (void)!::write(fds[1], &below, sizeof below);
        }
        ::close(fds[1]);
        ::pause();
        ::_exit(0);
    }
    ::close(fds[1]);
    Child child{id, {}};
    pid_t below;
    for (int i = 0; i < grandchildren && ::read(fds[0], &below, sizeof below) == sizeof below; ++i)
        child.below.push_back(below);
    ::close(fds[0]);
    return child;
}

TEST(ProcProcessTable, ParentFromStatSurvivesOddCommandNames) {
    EXPECT_EQ(parent_from_stat("1234 (quillmarch) S 1 1234 1234 0 -1"), 1u);
    EXPECT_EQ(parent_from_stat("77 (a) (b) c) R 4242 77 77"), 4242u);
    EXPECT_EQ(parent_from_stat("77 (no close S 5"), std::nullopt);
    EXPECT_EQ(parent_from_stat("77 (x) S"), std::nullopt);
    EXPECT_EQ(parent_from_stat("77 (x) S -1 2"), std::nullopt);
}

TEST(ProcProcessTable, OwnTreeOfARealForkedTreeIsBreadthFirst) {
    Child first = spawn_child(2);
    Child second = spawn_child(0);
    ASSERT_EQ(first.below.size(), 2u);
    ProcProcessTable table;
    auto tree = qm::own_process_tree(&table);
    for (pid_t id : {first.id, second.id, first.below[0], first.below[1]}) ::kill(id, SIGKILL);
    for (pid_t id : {first.id, second.id}) ::waitpid(id, nullptr, 0);

    ASSERT_EQ(tree.size(), 5u);
    EXPECT_EQ(tree[0], std::uint32_t(::getpid()));
    // Level by level: both children before the grandchildren, each level in /proc's order.
    std::vector<std::uint32_t> children(tree.begin() + 1, tree.begin() + 3);
    std::vector<std::uint32_t> grandchildren(tree.begin() + 3, tree.end());
    std::sort(children.begin(), children.end());
    std::sort(grandchildren.begin(), grandchildren.end());
    std::vector<std::uint32_t> want_children{std::uint32_t(first.id), std::uint32_t(second.id)};
    std::vector<std::uint32_t> want_grandchildren{std::uint32_t(first.below[0]), std::uint32_t(first.below[1])};
    std::sort(want_children.begin(), want_children.end());
    std::sort(want_grandchildren.begin(), want_grandchildren.end());
    EXPECT_EQ(children, want_children);
    EXPECT_EQ(grandchildren, want_grandchildren);
}

TEST(ProcProcessTable, TrimsItselfAndItsChildrenAndRecordsEveryRequest) {
    ProcProcessTable table;
    Child child = spawn_child(0);
    // An id no process holds (above the kernel's largest).
    constexpr std::uint32_t gone = 4'194'305;
    EXPECT_TRUE(table.trim_working_set(std::uint32_t(::getpid())));
    EXPECT_TRUE(table.trim_working_set(std::uint32_t(child.id)));
    EXPECT_FALSE(table.trim_working_set(gone));
    ::kill(child.id, SIGKILL);
    ::waitpid(child.id, nullptr, 0);
    EXPECT_EQ(table.trim_requests(),
              (std::vector<std::uint32_t>{std::uint32_t(::getpid()), std::uint32_t(child.id), gone}));
    ProcProcessTable missing("/nonexistent-proc");
    EXPECT_EQ(missing.snapshot(), std::nullopt);
    EXPECT_EQ(qm::own_process_tree(&missing), std::vector<std::uint32_t>{std::uint32_t(::getpid())});
}

// Snapshots and trims while processes come and go: one that vanishes between the listing and
// the read of its entries is left out, never an exception.
TEST(ProcProcessTable, ProcessesThatVanishMidwayAreLeftOut) {
    ProcProcessTable table;
    qm::test::ProcessChurn churn;
    std::atomic<int> thrown = 0;
    auto run = [&thrown](auto pass) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        while (std::chrono::steady_clock::now() < end) {
            try {
                pass();
            } catch (const std::exception& error) {
                if (thrown++ == 0) ADD_FAILURE() << error.what();
            }
        }
    };
    // Whole snapshots side by side, and trims of the child that is going right now.
    std::vector<std::thread> passes;
    for (int i = 0; i < 3; ++i)
        passes.emplace_back(run, [&table] {
            auto snapshot = table.snapshot();
            EXPECT_TRUE(snapshot && std::any_of(snapshot->begin(), snapshot->end(), [](const auto& entry) {
                            return entry.id == std::uint32_t(::getpid());
                        }));
        });
    run([&] { (void)table.trim_working_set(churn.latest()); });
    for (auto& pass : passes) pass.join();
    EXPECT_EQ(thrown, 0);
    // Some came and went, however busy the machine.
    EXPECT_GT(churn.count(), 10);
}

}  // namespace
