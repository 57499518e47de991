/*
 * Tests RendererRestarts, which decides whether a crashed page renderer is reloaded on its own or
 * left to the user. It allows three reloads within any sliding minute and does not count refused
 * crashes. reset starts the count afresh after the user reloads. The log text from
 * renderer_gone_text is checked too.
 */
#include "shell/page_recovery.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qm::RendererRestarts;
using namespace std::chrono_literals;

// One crash in a case. reset_before calls reset() just before the crash is offered, and reload is
// the answer allow must give.
struct Step {
    std::chrono::milliseconds at;  // since the first crash
    bool reset_before = false;
    bool reload;
};

TEST(RendererRestarts, ReloadsAFewTimesAMinuteThenLeavesItToTheUser) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Trace of the sliding case: reloads at 0, 20 and 40 s fill the minute, so 59.999 s is
    // refused. At 60 s the 0 s crash has left the window, so one more is allowed. 61 s is refused,
    // since 20, 40 and 60 remain. At 80 s the 20 s crash leaves, so a reload is allowed again.
    const Case cases[] = {
        {"three at once, the fourth waits for the user",
         {{0s, false, true}, {0s, false, true}, {0s, false, true}, {0s, false, false}}},
        {"a refused crash is not counted",
         {{0s, false, true}, {1s, false, true}, {2s, false, true}, {30s, false, false}, {60s, false, true}}},
        {"the minute slides: one leaves, one more may come",
         {{0s, false, true},
          {20s, false, true},
          {40s, false, true},
          {59999ms, false, false},
          {60s, false, true},
          {61s, false, false},
          {80s, false, true}}},
        {"crashes far apart never reach the limit",
         {{0s, false, true}, {70s, false, true}, {140s, false, true}, {210s, false, true}, {280s, false, true}}},
        {"the user's reload starts afresh",
         {{0s, false, true},
          {1s, false, true},
          {2s, false, true},
          {3s, false, false},
          {4s, true, true},
          {5s, false, true},
          {6s, false, true},
          {7s, false, false}}},
    };
    // Crash times are offsets from a fixed time point rather than now(), so the cases never depend
    // on the real clock.
    const auto start = RendererRestarts::Clock::time_point{} + 1000h;
    for (const auto& c : cases) {
        RendererRestarts restarts;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            if (step.reset_before) restarts.reset();
            EXPECT_EQ(restarts.allow(start + step.at), step.reload) << c.name << ", crash " << i + 1;
        }
    }
}

TEST(RendererRestarts, LogLineNamesHowItEndedAndWhatFollows) {
    // The text names how the renderer ended and its exit code. It then says whether the page is
    // reloaded or the limit was reached and the user is asked.
    EXPECT_EQ(qm::renderer_gone_text("killed", 9, true),
              "page renderer ended abnormally (killed, exit code 9); reloading the page");
    EXPECT_EQ(qm::renderer_gone_text("crashed", 139, false),
              "page renderer ended abnormally (crashed, exit code 139); reload limit reached, asking the user");
}

}  // namespace
