// The stream-audio commands over an in-memory sound system and window list: which sources are
// refused, what the answers hold, the frames on the channel, and when `stream-audio-ended` comes.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "audio/process/process_info.h"
#include "audio/process/stream_audio_frame.h"
#include "fakes/fake_audio_backend.h"
#include "fakes/fake_byte_channel.h"
#include "fakes/fake_event_sink.h"
#include "fakes/fake_window_lookup.h"
#include "fakes/test_app.h"

// The process environment, handed to posix_spawnp so the spawned sleep runs with the same
// variables.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using qm::Json;

// A pid that no process has (above any pid_max), but a valid u32.
constexpr std::uint32_t FOREIGN_PID = 4294967000u;
// Handles in the fake window list that AudioApp fills; NAMELESS_WINDOW has no owner pid.
constexpr std::int64_t FOREIGN_WINDOW = 4242, OWN_WINDOW = 77, NAMELESS_WINDOW = 78;

// An app wired to a fake sound system, window list and event sink, with one byte channel reused by
// every start. Window 79, whose owner pid is 0, the three named windows, and sessions for
// FOREIGN_PID, FOREIGN_PID + 1 and this process give each refusal case its source. The second
// session's false field is what the cases call paused.
struct AudioApp : qm::test::TestApp {
    qm::test::FakeAudioBackend audio;
    qm::test::FakeWindowLookup windows;
    qm::test::FakeEventSink events;
    std::shared_ptr<qm::test::FakeByteChannel> channel = std::make_shared<qm::test::FakeByteChannel>();

    AudioApp() : TestApp("stream-audio") {
        services.audio = &audio;
        services.windows = &windows;
        services.events = &events;
        windows.windows[FOREIGN_WINDOW] = {FOREIGN_PID, "Player"};
        windows.windows[OWN_WINDOW] = {qm::current_process_id(), "Quillmarch"};
        windows.windows[NAMELESS_WINDOW] = {std::nullopt, "No owner"};
        windows.windows[79] = {0, "Owner zero"};
        audio.sessions = std::vector<qm::os::AudioSession>{
            {FOREIGN_PID, true, 0.5F}, {FOREIGN_PID + 1, false, 0.5F}, {qm::current_process_id(), true, 0.5F}};
    }
    // Stopping in the destructor body joins any capture while the fakes, members of this class,
    // still exist.
    ~AudioApp() { call("stream_audio_stop"); }

    Answer start(Json source) {
        // The JSON carries an empty channel object while the real channel goes alongside as the
        // command's extra argument.
        return call("stream_audio_start", Json{{"source", std::move(source)}, {"channel", Json::object()}}, channel);
    }
    Answer start_window(std::int64_t handle) {
        // Labels read "window:<handle>:0", so handle 77 gives "window:77:0".
        return start({{"kind", "window"}, {"label", "window:" + std::to_string(handle) + ":0"}});
    }
};

TEST(StreamAudioCommands, refused_sources) {
    AudioApp t;
    struct Case {
        Json source;
        const char* error;
    };
    // no_window answers a label that is malformed, has another prefix, or names a closed,
    // ownerless or owner-0 window. This process's window answers own_window. A paused session, pid
    // 0, this process and a pid with no session answer no_audio_session. None of these opens a
    // capture.
    const Case cases[] = {
        {{{"kind", "window"}, {"label", "window:0:0"}}, "no_window"},
        {{{"kind", "window"}, {"label", "window:abc:0"}}, "no_window"},
        {{{"kind", "window"}, {"label", "screen:4242:0"}}, "no_window"},
        {{{"kind", "window"}, {"label", "window"}}, "no_window"},
        {{{"kind", "window"}, {"label", "window:999:0"}}, "no_window"},  // closed
        {{{"kind", "window"}, {"label", "window:78:0"}}, "no_window"},   // says no owner
        {{{"kind", "window"}, {"label", "window:79:0"}}, "no_window"},   // owner 0
        {{{"kind", "window"}, {"label", "window:77:0"}}, "own_window"},
        {{{"kind", "pid"}, {"pid", FOREIGN_PID + 1}}, "no_audio_session"},  // paused
        {{{"kind", "pid"}, {"pid", 0}}, "no_audio_session"},
        {{{"kind", "pid"}, {"pid", qm::current_process_id()}}, "no_audio_session"},
        {{{"kind", "pid"}, {"pid", 12}}, "no_audio_session"},
    };
    for (const auto& c : cases) EXPECT_EQ(t.start(c.source).error, c.error) << c.source.dump();
    EXPECT_EQ(t.audio.opened(), 0);

    // A failing session list passes its text through as the error and sends no ended event.
    t.audio.sessions = qm::fail(std::string("Connection refused (pulse error 6)"));
    EXPECT_EQ(t.start({{"kind", "pid"}, {"pid", FOREIGN_PID}}).error, "Connection refused (pulse error 6)");
    EXPECT_TRUE(t.events.events().empty());
}

// Source is read before channel, and the channel's presence before its type, so each call reports
// only its first problem.
TEST(StreamAudioCommands, arguments_are_read_source_first_then_channel) {
    AudioApp t;
    EXPECT_EQ(t.call("stream_audio_start", Json{{"channel", Json::object()}}, t.channel).error,
              "invalid args `source` for command `stream_audio_start`: command stream_audio_start missing required "
              "key source");
    EXPECT_EQ(t.call("stream_audio_start", Json{{"source", {{"kind", "screen"}}}}, t.channel).error,
              "invalid args `channel` for command `stream_audio_start`: command stream_audio_start missing required "
              "key channel");
    EXPECT_EQ(t.call("stream_audio_start", Json{{"source", {{"kind", "screen"}}}, {"channel", 5}}).error,
              "invalid args `channel` for command `stream_audio_start`: invalid type: integer `5`, expected a byte "
              "channel");
    EXPECT_EQ(t.audio.opened(), 0);
}

TEST(StreamAudioCommands, answers_name_the_target_and_its_streams_are_chosen_by_process) {
    AudioApp t;
    auto own = qm::current_process_id();
    // A screen capture answers this process's pid and name, and wants every process except this
    // one, pid 0 included.
    EXPECT_EQ(t.start({{"kind", "screen"}}).value, (Json{{"pid", own}, {"processName", "qm_tests"}}));
    EXPECT_FALSE(t.audio.wanted(own));
    EXPECT_TRUE(t.audio.wanted(0));
    EXPECT_TRUE(t.audio.wanted(FOREIGN_PID));

    // FOREIGN_PID names no running process, so its name is null; only that pid is wanted.
    EXPECT_EQ(t.start({{"kind", "pid"}, {"pid", FOREIGN_PID}}).value,
              (Json{{"pid", FOREIGN_PID}, {"processName", nullptr}}));
    EXPECT_TRUE(t.audio.wanted(FOREIGN_PID));
    EXPECT_FALSE(t.audio.wanted(0));
    EXPECT_FALSE(t.audio.wanted(own));

    // The parent's tree holds this process: a window of the parent captures us too.
    auto parent = std::uint32_t(::getppid());
    t.windows.windows[5] = {parent, "Parent"};
    EXPECT_EQ((*t.start_window(5).value)["pid"], parent);
    EXPECT_TRUE(t.audio.wanted(own));
    EXPECT_FALSE(t.audio.wanted(0));
    // Replacing starts leave one capture open and say nothing.
    EXPECT_EQ(t.audio.opened(), 3);
    EXPECT_EQ(t.audio.open_streams(), 1);
    EXPECT_EQ(t.call("stream_audio_stop").value, Json(nullptr));
    EXPECT_EQ(t.audio.open_streams(), 0);
    EXPECT_EQ(t.call("stream_audio_stop").value, Json(nullptr));
    // The pause gives a stray ended event from the replaced or stopped captures time to arrive.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(t.events.events().empty());
}

// Interleaved stereo: two samples per frame, counting up from `from`, so ramp(2, 10) is 10, 11,
// 12, 13.
std::vector<float> ramp(std::size_t frames, float from) {
    std::vector<float> samples(frames * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = from + float(i);
    return samples;
}

TEST(StreamAudioCommands, captured_pieces_reach_the_channel_as_whole_frames) {
    AudioApp t;
    ASSERT_EQ(t.start({{"kind", "screen"}}).error, std::nullopt);
    double before = qm::wall_clock_now_ms();
    // Each message is an 8-byte double holding wall-clock milliseconds, followed by 960 floats
    // (480 stereo frames, 3840 bytes), 3848 bytes in all. 1000 frames make two messages with 40
    // left over. Adding 500 makes 540, one more message with 60 held back.
    t.audio.push({1, ramp(1000, 0)});
    auto messages = t.channel->wait_for(2);
    ASSERT_EQ(messages.size(), 2u);
    t.audio.push({1, ramp(500, 2000)});  // with the 40 frames left over: three frames
    t.channel->wait_for(3);
    // The wait gives a wrongly sent fourth message time to arrive before the count is checked.
    std::this_thread::sleep_for(50ms);
    messages = t.channel->messages();
    ASSERT_EQ(messages.size(), 3u);
    std::vector<float> all = ramp(1000, 0), more = ramp(500, 2000);
    all.insert(all.end(), more.begin(), more.end());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        ASSERT_EQ(messages[i].size(), 3848u);
        double time = 0;
        std::memcpy(&time, messages[i].data(), 8);
        EXPECT_GE(time, before - 1);
        EXPECT_LE(time, qm::wall_clock_now_ms() + 1);
        // Message i carries floats from i*960 on of the two pushes joined, so frames left over
        // from one push continue into the next without a gap.
        EXPECT_EQ(std::memcmp(messages[i].data() + 8, all.data() + i * 960, 3840), 0) << "frame " << i;
    }
}

TEST(StreamAudioCommands, a_capture_that_cannot_start_rejects_and_says_so_with_the_same_text) {
    AudioApp t;
    ASSERT_EQ(t.start({{"kind", "screen"}}).error, std::nullopt);
    t.audio.open_error = "Connection refused (pulse error 6)";
    // The running capture is stopped first, quietly; the failed one leaves the state empty.
    EXPECT_EQ(t.start({{"kind", "screen"}}).error, "Connection refused (pulse error 6)");
    // The rejection text and the single stream-audio-ended payload are the same string.
    EXPECT_EQ(t.events.payloads("stream-audio-ended"), (std::vector<Json>{"Connection refused (pulse error 6)"}));
    EXPECT_EQ(t.audio.open_streams(), 0);
    EXPECT_EQ(t.call("stream_audio_stop").value, Json(nullptr));
    EXPECT_EQ(t.events.events().size(), 1u);

    qm::test::TestApp bare("stream-audio-bare");
    qm::test::FakeEventSink events;
    bare.services.events = &events;
    auto channel = std::make_shared<qm::test::FakeByteChannel>();
    // With no audio service wired, start fails with "no sound system" and emits that text as well.
    EXPECT_EQ(bare.call("stream_audio_start", Json{{"source", {{"kind", "screen"}}}, {"channel", {}}}, channel).error,
              "no sound system");
    EXPECT_EQ(events.payloads("stream-audio-ended"), (std::vector<Json>{"no sound system"}));
}

TEST(StreamAudioCommands, a_capture_that_fails_later_ends_with_the_text) {
    AudioApp t;
    ASSERT_EQ(t.start({{"kind", "screen"}}).error, std::nullopt);
    t.audio.break_capture("Connection terminated (pulse error 7)");
    // A capture that breaks later emits its error text as the ended payload and closes its stream.
    EXPECT_EQ(t.events.wait_for("stream-audio-ended", 1), (std::vector<Json>{"Connection terminated (pulse error 7)"}));
    EXPECT_EQ(t.audio.open_streams(), 0);
    // The ended capture stays until the next stop, which only joins it.
    EXPECT_EQ(t.call("stream_audio_stop").value, Json(nullptr));
    EXPECT_EQ(t.events.events().size(), 1u);
}

TEST(StreamAudioCommands, a_capture_ends_with_null_when_its_process_ends) {
    AudioApp t;
    pid_t child = 0;
    char sleep_arg[] = "sleep", seconds[] = "30";
    char* argv[] = {sleep_arg, seconds, nullptr};
    // The real process lives 30 seconds, so its end comes from the kill below; its window is added
    // to the fake list.
    ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
    t.windows.windows[9] = {std::uint32_t(child), "Sleeper"};
    EXPECT_EQ(t.start_window(9).value, (Json{{"pid", child}, {"processName", "sleep"}}));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(t.events.events().empty());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // A process that ends closes the capture with null as payload rather than an error text.
    EXPECT_EQ(t.events.wait_for("stream-audio-ended", 1), (std::vector<Json>{nullptr}));
}

TEST(StreamAudioCommands, a_poisoned_state_refuses_start_and_stop) {
    AudioApp t;
    // A poisoned lock makes both commands refuse with a fixed text and open nothing. The flag is
    // cleared afterwards so the destructor's stop can run.
    t.states.stream_audio.capture.poisoned = true;
    EXPECT_EQ(t.start({{"kind", "screen"}}).error, "poisoned lock: another task failed inside");
    EXPECT_EQ(t.call("stream_audio_stop").error, "poisoned lock: another task failed inside");
    EXPECT_EQ(t.audio.opened(), 0);
    t.states.stream_audio.capture.poisoned = false;
}

TEST(StreamAudioCommands, window_info) {
    AudioApp t;
    t.windows.windows[FOREIGN_WINDOW].title = std::string(300, 'x');
    struct Case {
        const char* label;
        Json info;
    };
    // Titles are cut to 255 characters, and a label holding only the handle is accepted here. An
    // unknown, non-numeric or wrongly prefixed label answers null, and a window without a known
    // process has a null name.
    const Case cases[] = {
        {"window:4242:0", {{"title", std::string(255, 'x')}, {"processName", nullptr}}},
        {"window:77:0", {{"title", "Quillmarch"}, {"processName", "qm_tests"}}},
        {"window:78", {{"title", "No owner"}, {"processName", nullptr}}},
        {"window:999:0", nullptr},
        {"window:abc", nullptr},
        {"screen:77:0", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(t.call("capture_window_info", Json{{"label", c.label}}).value, c.info) << c.label;
    // A missing label is refused while the arguments are read.
    EXPECT_EQ(t.call("capture_window_info", Json::object()).error,
              "invalid args `label` for command `capture_window_info`: command capture_window_info missing required "
              "key label");
}

TEST(StreamAudioCommands, session_list) {
    AudioApp t;
    // The answer leaves out this process, and the two FOREIGN_PID entries come back as one, with
    // peak 0.75.
    t.audio.sessions = std::vector<qm::os::AudioSession>{{FOREIGN_PID, true, 0.25F},
                                                         {qm::current_process_id(), true, 1.0F},
                                                         {FOREIGN_PID - 1, true, 0.5F},
                                                         {FOREIGN_PID, true, 0.75F}};
    auto answer = t.call("audio_sessions");
    // Once seen failing under heavy load with no value: the error says why, next time.
    EXPECT_EQ(answer.value, (Json::parse(R"([{"pid":4294967000,"processName":null,"peak":0.75},)"
                                         R"({"pid":4294966999,"processName":null,"peak":0.5}])")))
        << answer.error.value_or("");
    t.audio.sessions = qm::fail(std::string("No such entity (pulse error 5)"));
    // A failing session list passes its text through unchanged as the error.
    EXPECT_EQ(t.call("audio_sessions").error, "No such entity (pulse error 5)");
}

}  // namespace
