/*
 * These tests check the 16×16 badge dot bitmap and the taskbar_badge command, using a fake taskbar
 * and a fake main window. The command only validates its arguments and posts a task, then answers
 * null; run_posted runs that task, which sets the overlay and records the state in badge_memory.
 * badge_memory is global, so the fixture resets it before and after each test.
 * reapply_taskbar_badge posts a redraw only while the remembered badge is on and a window exists.
 */
#include "platform/taskbar/taskbar_badge.h"

#include <gtest/gtest.h>

#include "fakes/fake_main_window.h"
#include "fakes/fake_taskbar_badge.h"
#include "fakes/test_app.h"
#include "platform/taskbar/badge_dot.h"

namespace {

using qm::Json;

// Pixels are stored row by row, 16 to a row and 4 BGRA bytes each, so (7, 8) starts at byte (8 ×
// 16 + 7) × 4 = 540. The disc covers the centre, the corners stay clear, and edge pixels get
// partial alpha with their colour scaled down to match.
TEST(BadgeDot, PixelsAtTheSamplePoints) {
    struct Case {
        int x, y;
        std::array<std::uint8_t, 4> bgra;
    };
    const Case cases[] = {
        {7, 7, {58, 69, 255, 255}}, {8, 8, {58, 69, 255, 255}}, {7, 8, {58, 69, 255, 255}},
        {8, 7, {58, 69, 255, 255}}, {3, 3, {58, 69, 255, 255}},  // inside the disc
        {0, 0, {0, 0, 0, 0}},       {15, 15, {0, 0, 0, 0}},     {0, 7, {0, 0, 0, 0}},
        {15, 8, {0, 0, 0, 0}},                                                                // just outside radius 7.5
        {1, 7, {56, 67, 250, 250}}, {2, 3, {22, 27, 100, 100}}, {12, 2, {22, 27, 100, 100}},  // the soft edge
    };
    const auto& dot = qm::badge_dot();
    for (const auto& c : cases) {
        const std::size_t at = std::size_t(c.y * 16 + c.x) * 4;
        std::array<std::uint8_t, 4> got{dot[at], dot[at + 1], dot[at + 2], dot[at + 3]};
        EXPECT_EQ(got, c.bgra) << c.x << "," << c.y;
    }
    // Premultiplied: no channel exceeds the alpha.
    for (std::size_t at = 0; at < dot.size(); at += 4) EXPECT_LE(dot[at + 2], dot[at + 3]);
}

struct TaskbarBadge : ::testing::Test {
    qm::test::TestApp t{"taskbar-badge"};
    qm::test::FakeTaskbarBadge taskbar;
    qm::test::FakeMainWindow window;

    // badge_memory outlives the fixture, so it is reset here and again in TearDown, keeping
    // earlier tests from leaking an "on" badge.
    void SetUp() override {
        qm::badge_memory().remember(false, "");
        t.services.taskbar = &taskbar;
        t.services.window = &window;
    }
    void TearDown() override { qm::badge_memory().remember(false, ""); }

    qm::test::TestApp::Answer badge(bool on, const std::string& label) {
        return t.call("taskbar_badge", Json{{"on", on}, {"label", label}});
    }
};

// The reply comes before any drawing, and the memory changes only inside the posted task, so both
// are checked before run_posted and again after it.
TEST_F(TaskbarBadge, TheCommandAnswersAtOnceAndThePostedTaskDrawsTheDot) {
    auto answer = badge(true, "3 unread");
    ASSERT_FALSE(answer.error) << *answer.error;
    EXPECT_EQ(*answer.value, Json(nullptr));
    EXPECT_TRUE(taskbar.overlays.empty());
    EXPECT_FALSE(qm::badge_memory().on());

    taskbar.run_posted();
    ASSERT_EQ(taskbar.overlays.size(), 1u);
    EXPECT_EQ(taskbar.overlays[0].window, 0x2au);
    EXPECT_TRUE(taskbar.overlays[0].icon);
    EXPECT_EQ(taskbar.overlays[0].label, "3 unread");
    EXPECT_TRUE(std::equal(qm::badge_dot().begin(), qm::badge_dot().end(), taskbar.overlays[0].pixels.begin()));
    EXPECT_TRUE(qm::badge_memory().on());
    EXPECT_EQ(qm::badge_memory().label(), "3 unread");
}

// A failing overlay call does not undo the remembered state, which is why the later reapply still
// draws "1 unread". After the badge is turned off, reapply posts nothing, and the count stays at
// 3.
TEST_F(TaskbarBadge, ReapplicationShowsTheRememberedBadgeUntilItIsTurnedOff) {
    taskbar.overlay_failure = "Element not found. (0x80070490)";  // ignored; the state is kept
    ASSERT_FALSE(badge(true, "1 unread").error);
    taskbar.run_posted();
    taskbar.overlay_failure.reset();

    qm::reapply_taskbar_badge(t.app);
    taskbar.run_posted();
    ASSERT_EQ(taskbar.overlays.size(), 2u);
    EXPECT_TRUE(taskbar.overlays[1].icon);
    EXPECT_EQ(taskbar.overlays[1].label, "1 unread");

    ASSERT_FALSE(badge(false, "").error);
    taskbar.run_posted();
    ASSERT_EQ(taskbar.overlays.size(), 3u);
    EXPECT_FALSE(taskbar.overlays[2].icon);

    qm::reapply_taskbar_badge(t.app);
    taskbar.run_posted();
    EXPECT_EQ(taskbar.overlays.size(), 3u);
}

// With no window the command fails as no_window before changing memory, and reapply queues no task
// at all.
TEST_F(TaskbarBadge, WithoutAWindowTheCommandAnswersNoWindowAndKeepsTheState) {
    ASSERT_FALSE(badge(true, "kept").error);
    taskbar.run_posted();

    t.services.window = nullptr;
    auto answer = badge(false, "");
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(*answer.error, "no_window");
    qm::reapply_taskbar_badge(t.app);
    EXPECT_TRUE(taskbar.queued.empty());
    EXPECT_TRUE(qm::badge_memory().on());
    EXPECT_EQ(qm::badge_memory().label(), "kept");
}

// A missing native handle or a failed post is reported to the page word for word, and neither one
// changes the memory or draws anything.
TEST_F(TaskbarBadge, HandleAndPostingFailuresReachThePage) {
    struct Case {
        std::optional<std::string> handle_failure, post_failure;
        std::string error;
    };
    const Case cases[] = {
        {"the main window has no native window", std::nullopt, "the main window has no native window"},
        {std::nullopt, "the UI thread is gone", "the UI thread is gone"},
    };
    for (const auto& c : cases) {
        taskbar.handle_failure = c.handle_failure;
        taskbar.post_failure = c.post_failure;
        auto answer = badge(true, "x");
        ASSERT_TRUE(answer.error);
        EXPECT_EQ(*answer.error, c.error);
    }
    EXPECT_FALSE(qm::badge_memory().on());
    EXPECT_TRUE(taskbar.overlays.empty());

    auto bad = t.call("taskbar_badge", Json{{"on", true}});
    ASSERT_TRUE(bad.error);
    EXPECT_EQ(*bad.error,
              "invalid args `label` for command `taskbar_badge`: command taskbar_badge missing required key label");
}

}  // namespace
