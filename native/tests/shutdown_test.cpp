// When the event loop has ended: the threads that emit into the window shell's event sink stop
// before the shell takes the sink down.
#include "shell/shutdown.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fakes/fake_audio_backend.h"
#include "fakes/fake_byte_channel.h"
#include "fakes/fake_event_sink.h"
#include "fakes/fake_input_source.h"
#include "fakes/test_app.h"

namespace {

using namespace std::chrono_literals;
using qm::Json;

TEST(Shutdown, InputHookAndCaptureHaveEndedBeforeTheSinkGoes) {
    qm::test::TestApp t("shutdown");
    qm::test::FakeInputSource input;
    qm::test::FakeAudioBackend audio;
    auto events = std::make_unique<qm::test::FakeEventSink>();
    auto channel = std::make_shared<qm::test::FakeByteChannel>();
    t.services.input = &input;
    t.services.audio = &audio;
    t.services.events = events.get();
    const Json bindings = Json::array({{{"action", "pushToTalk"}, {"keys", {86}}}});
    ASSERT_EQ(t.call("input_start", Json{{"config", {{"bindings", bindings}, {"releaseDelayMs", 0}}}}).error,
              std::nullopt);
    ASSERT_EQ(t.call("stream_audio_start", Json{{"source", {{"kind", "screen"}}}, {"channel", Json::object()}}, channel)
                  .error,
              std::nullopt);

    qm::stop_event_sources(t.app);

    EXPECT_EQ(t.states.input.hook.value, nullptr);
    EXPECT_EQ(t.states.stream_audio.capture.value, nullptr);
    EXPECT_TRUE(input.connection()->quit_requested());
    EXPECT_EQ(audio.open_streams(), 0);
    // What would have reached the sink from running threads: a key, and a capture that broke.
    input.connection()->key(86, true);
    audio.break_capture("the sound server went away");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(events->events(), (std::vector<std::pair<std::string, Json>>{}));
    t.services.events = nullptr;
    events.reset();
}

}  // namespace
