// Stream audio against the real sound server of scripts/with-services (null output "qm_null"):
// tones played by child processes and by this process, captured, listed and ended.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "audio/process/process_info.h"
#include "audio/process/stream_audio_frame.h"
#include "fakes/fake_byte_channel.h"
#include "fakes/fake_event_sink.h"
#include "fakes/test_app.h"
#include "linux/services_env.h"
#include "linux/tone_support.h"
#include "linux/x11_test_window.h"
#include "os/linux/pulse_audio_backend.h"
#include "os/linux/x11_window_lookup.h"

namespace {

using namespace std::chrono_literals;
using qm::Json;
using Player = qm::test::DetachedPlayer;
using qm::test::tone_amplitude;

constexpr double CHILD_TONE = 440.0;
constexpr double OWN_TONE = 1000.0;
// The screen source hears every other process on the sound server, and other tests play there at
// the same time (440 Hz and 1000 Hz among them): its check uses tones nobody else plays, so another
// test's tone can neither cancel nor fake the one measured.
constexpr double SCREEN_CHILD_TONE = 660.0;
constexpr double SCREEN_OWN_TONE = 1320.0;

struct SoundApp : qm::test::TestApp {
    std::unique_ptr<qm::os::AudioBackend> audio = qm::os::make_pulse_audio_backend();
    std::unique_ptr<qm::os::WindowLookup> windows = qm::os::make_x11_window_lookup();
    qm::test::FakeEventSink events;
    std::shared_ptr<qm::test::FakeByteChannel> channel = std::make_shared<qm::test::FakeByteChannel>();
    SoundApp() : TestApp("stream-audio-pulse") {
        services.audio = audio.get();
        services.windows = windows.get();
        services.events = &events;
    }
    ~SoundApp() { call("stream_audio_stop"); }

    Answer start(Json source) {
        return call("stream_audio_start", Json{{"source", source}, {"channel", {{"id", 1}}}}, channel);
    }

    // The session entries of processes in `root`'s tree, once one shows up (at most 5 s); with
    // `sounding`, once one shows a peak (an output that was idle needs a moment for its levels).
    std::vector<Json> sessions_of(std::uint32_t root, bool sounding = false) {
        auto deadline = std::chrono::steady_clock::now() + 5s;
        do {
            auto answer = call("audio_sessions");
            EXPECT_EQ(answer.error, std::nullopt);
            Json list = answer.value.value_or(Json::array());
            std::vector<Json> found;
            for (const auto& entry : list)
                if (qm::descends_from(entry["pid"].get<std::uint32_t>(), root)) found.push_back(entry);
            bool heard = std::any_of(found.begin(), found.end(), [](const Json& e) { return e["peak"] != 0.0; });
            if (!found.empty() && (heard || !sounding)) return found;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return {};
    }

    // The samples of frames that arrive after the first `skip`, `count` frames of them.
    std::vector<float> captured(std::size_t skip, std::size_t count) {
        auto messages = channel->wait_for(skip + count, 10s);
        EXPECT_GE(messages.size(), skip + count);
        std::vector<float> samples;
        for (std::size_t i = skip; i < messages.size() && i < skip + count; ++i) {
            const auto& message = messages[i];
            EXPECT_EQ(message.size(), 3848u);
            std::size_t at = samples.size();
            samples.resize(at + 960);
            std::memcpy(samples.data() + at, message.data() + 8, 3840);
        }
        return samples;
    }
};

std::filesystem::path child_tone_file(double frequency = CHILD_TONE) {
    auto path = qm::test::fresh_dir("stream-audio-tone") / "tone.wav";
    qm::test::write_tone_wav(path, frequency, 30);
    return path;
}

// Ends this process's loopback monitors from outside, as the sound server or the desktop's mixer may
// do; answers how many were ended.
int kill_own_monitors() {
    std::unique_ptr<FILE, int (*)(FILE*)> list(::popen("pactl list source-outputs", "r"), ::pclose);
    if (!list) return 0;
    std::string text;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, list.get())) text.append(buffer, n);
    int killed = 0;
    const std::string own = "application.process.id = \"" + std::to_string(qm::current_process_id()) + "\"";
    for (std::size_t at = text.find("Source Output #"); at != std::string::npos;) {
        std::size_t next = text.find("Source Output #", at + 1);
        std::string block = text.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (block.find(own) != std::string::npos && block.find("Quillmarch loopback") != std::string::npos) {
            auto index = std::stoul(block.substr(std::strlen("Source Output #")));
            if (std::system(("pacmd kill-source-output " + std::to_string(index)).c_str()) == 0) ++killed;
        }
        at = next;
    }
    return killed;
}

double frame_time_ms(const std::vector<std::byte>& message) {
    double time = 0;
    std::memcpy(&time, message.data(), 8);
    return time;
}

TEST(StreamAudioPulse, a_windows_process_tree_is_captured_with_its_tone) {
    QM_REQUIRE_SERVICES();
    SoundApp t;
    Player player(child_tone_file());
    ASSERT_FALSE(t.sessions_of(player.pid()).empty());
    qm::test::TestWindow window(player.pid(), "Tone player");

    auto answer = t.start({{"kind", "window"}, {"label", window.label()}});
    ASSERT_EQ(answer.error, std::nullopt);
    EXPECT_EQ(*answer.value, (Json{{"pid", player.pid()}, {"processName", "dash"}}));

    auto samples = t.captured(20, 50);
    EXPECT_GT(tone_amplitude(samples, CHILD_TONE), 0.2);
    EXPECT_LT(tone_amplitude(samples, OWN_TONE), 0.02);
    auto now = qm::wall_clock_now_ms();
    auto last = t.channel->messages().back();
    EXPECT_NEAR(frame_time_ms(last), now, 2000.0);
}

TEST(StreamAudioPulse, a_monitor_ended_from_outside_is_made_again_while_its_stream_plays) {
    QM_REQUIRE_SERVICES();
    SoundApp t;
    Player player(child_tone_file());
    ASSERT_FALSE(t.sessions_of(player.pid()).empty());
    qm::test::TestWindow window(player.pid(), "Tone player");
    // The start answers once the server confirmed the monitor, so it is there to be ended.
    ASSERT_EQ(t.start({{"kind", "window"}, {"label", window.label()}}).error, std::nullopt);
    ASSERT_EQ(kill_own_monitors(), 1);

    auto before = t.channel->messages().size();
    auto samples = t.captured(before + 20, 50);
    EXPECT_GT(tone_amplitude(samples, CHILD_TONE), 0.2);
    EXPECT_TRUE(t.events.payloads("stream-audio-ended").empty());
}

TEST(StreamAudioPulse, the_screen_source_leaves_out_the_programs_own_sound) {
    QM_REQUIRE_SERVICES();
    SoundApp t;
    qm::test::OwnTone own(SCREEN_OWN_TONE);
    ASSERT_TRUE(own.playing());
    Player player(child_tone_file(SCREEN_CHILD_TONE));
    ASSERT_FALSE(t.sessions_of(player.pid()).empty());

    auto answer = t.start({{"kind", "screen"}});
    ASSERT_EQ(answer.error, std::nullopt);
    EXPECT_EQ((*answer.value)["pid"], qm::current_process_id());
    EXPECT_EQ((*answer.value)["processName"], "qm_linux_tests");

    auto samples = t.captured(20, 50);
    EXPECT_GT(tone_amplitude(samples, SCREEN_CHILD_TONE), 0.2);
    EXPECT_LT(tone_amplitude(samples, SCREEN_OWN_TONE), 0.02);
}

TEST(StreamAudioPulse, the_session_list_shows_a_playing_child_and_never_this_process) {
    QM_REQUIRE_SERVICES();
    SoundApp t;
    qm::test::OwnTone own(OWN_TONE);
    ASSERT_TRUE(own.playing());
    Player player(child_tone_file());
    auto entries = t.sessions_of(player.pid(), true);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0]["pid"], player.pid());  // the shell's child plays, not the shell
    EXPECT_EQ(entries[0]["processName"], "pacat");
    ASSERT_TRUE(entries[0]["peak"].is_number());
    EXPECT_GT(entries[0]["peak"].get<double>(), 0.1);
    Json all = t.call("audio_sessions").value.value_or(Json::array());
    for (const auto& entry : all) EXPECT_NE(entry["pid"], qm::current_process_id()) << entry.dump();

    // A "pid" source takes the player; the list shows processes, so the shell itself is refused.
    auto pid = entries[0]["pid"].get<std::uint32_t>();
    EXPECT_EQ(t.start({{"kind", "pid"}, {"pid", pid}}).error, std::nullopt);
    EXPECT_EQ(t.start({{"kind", "pid"}, {"pid", player.pid()}}).error, "no_audio_session");
    EXPECT_EQ(t.start({{"kind", "pid"}, {"pid", qm::current_process_id()}}).error, "no_audio_session");
}

TEST(StreamAudioPulse, a_capture_whose_process_ends_says_so_and_a_stopped_one_does_not) {
    QM_REQUIRE_SERVICES();
    SoundApp t;
    Player first(child_tone_file());
    ASSERT_FALSE(t.sessions_of(first.pid()).empty());
    qm::test::TestWindow window(first.pid(), "First");
    ASSERT_EQ(t.start({{"kind", "window"}, {"label", window.label()}}).error, std::nullopt);
    t.channel->wait_for(5);
    first.end();
    EXPECT_EQ(t.events.wait_for("stream-audio-ended", 1), (std::vector<Json>{nullptr}));

    Player second(child_tone_file());
    qm::test::TestWindow other(second.pid(), "Second");
    ASSERT_EQ(t.start({{"kind", "window"}, {"label", other.label()}}).error, std::nullopt);
    EXPECT_EQ(t.call("stream_audio_stop").value, Json(nullptr));
    second.end();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(t.events.payloads("stream-audio-ended").size(), 1u);
}

}  // namespace
