// Reading /proc while processes come and go: a process that vanishes between the open and the
// read of its entry is left out, never an exception (the readers also run on the sound server's
// callback thread and the capture thread, where nothing would catch one).
#include "audio/process/process_info.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "fakes/fake_audio_backend.h"
#include "fakes/test_app.h"
#include "lib/text_file.h"
#include "process_churn.h"

namespace {

using namespace std::chrono_literals;

// Runs `pass` over and over for `time` while children come and go; answers how many passes threw.
template <class Pass>
int throwing_passes(Pass pass, std::chrono::milliseconds time = 1500ms) {
    qm::test::ProcessChurn churn;
    int thrown = 0;
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        try {
            pass(churn.latest());
        } catch (const std::exception& error) {
            if (thrown++ == 0) ADD_FAILURE() << error.what();
        }
    }
    // Some came and went, however busy the machine.
    EXPECT_GT(churn.count(), 10);
    return thrown;
}

TEST(ProcReading, processes_that_vanish_midway_are_left_out) {
    const auto own = qm::current_process_id();
    EXPECT_EQ(throwing_passes([own](std::uint32_t child) {
                  // The child's own entry, opened and read right as it is reaped.
                  (void)qm::read_proc_stat(child);
                  (void)qm::process_runs(child);
                  (void)qm::descends_from(child, own);
                  (void)qm::read_text_file("/proc/" + std::to_string(child) + "/stat");
              }),
              0);
    EXPECT_EQ(throwing_passes([own](std::uint32_t) { EXPECT_TRUE(qm::own_process_tree().contains(own)); }), 0);
    auto ids = qm::list_process_ids();
    ASSERT_TRUE(ids);
    EXPECT_NE(std::find(ids->begin(), ids->end(), own), ids->end());
    EXPECT_FALSE(qm::list_process_ids("/nonexistent-proc"));
}

TEST(ProcReading, the_session_list_answers_every_time_while_processes_come_and_go) {
    qm::test::TestApp t("proc-race-sessions");
    qm::test::FakeAudioBackend audio;
    t.services.audio = &audio;
    audio.sessions = std::vector<qm::os::AudioSession>{{4294967000u, true, 0.5F}};
    qm::test::ProcessChurn churn;
    // As many askers as the blocking pool runs at once: more passes over /proc meet more endings.
    std::atomic<int> answered = 0, refused = 0;
    std::mutex mutex;
    std::string first_error;
    std::vector<std::thread> askers;
    const auto end = std::chrono::steady_clock::now() + 3000ms;
    for (int i = 0; i < 4; ++i)
        askers.emplace_back([&] {
            while (std::chrono::steady_clock::now() < end) {
                auto answer = t.call("audio_sessions");
                if (answer.value && answer.value->size() == 1) {
                    ++answered;
                } else if (refused++ == 0) {
                    std::lock_guard lock(mutex);
                    first_error = answer.error.value_or("");
                }
            }
        });
    for (auto& asker : askers) asker.join();
    EXPECT_EQ(refused, 0) << first_error << " (of " << refused + answered << ")";
    EXPECT_GT(answered, 10);
}

}  // namespace
