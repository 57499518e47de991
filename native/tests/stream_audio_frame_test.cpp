// Stream-audio frames: the byte layout, cutting whole frames out of pending audio, and the mixing
// of several captured streams.
#include "audio/process/stream_audio_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "audio/process/loopback_mixer.h"

namespace {

using namespace std::chrono_literals;
using qm::FRAME_AUDIO_BYTES;
using qm::PendingAudio;

// Each byte is its absolute stream offset times 7, mod 251, so any slice can be rebuilt from its
// offset alone; for example from = 2 starts with byte 14. Frame i is later checked against the
// slice starting at i * FRAME_AUDIO_BYTES.
std::vector<std::byte> counting_bytes(std::size_t from, std::size_t count) {
    std::vector<std::byte> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = std::byte((from + i) * 7 % 251);
    return bytes;
}

// The expected counts assume 3840 audio bytes per frame; for example {3000 ×4} cuts nothing, then
// 1 frame (2160 left), 1 (1320 left) and 1 (480 left), giving 3 frames with 480 waiting.
struct ChunkCase {
    std::vector<std::size_t> appends;  // a cutting pass after each
    std::size_t frames;
    std::size_t left;
};

TEST(StreamAudioFrame, whole_frames_are_cut_in_order_and_the_rest_waits) {
    const ChunkCase cases[] = {
        {{2000}, 0, 2000},
        {{10000}, 2, 2320},
        {{3840}, 1, 0},
        {{1000, 1000, 1840}, 1, 0},
        {{3000, 3000, 3000, 3000}, 3, 480},
        // Bursts beyond the ring's first size: it grows and drops nothing.
        {{40000}, 10, 1600},
        {{30000, 30000, 100}, 15, 2500},
    };
    for (const auto& c : cases) {
        PendingAudio pending;
        qm::StreamAudioFrame frame{};
        std::vector<std::vector<std::byte>> sent;
        // The clock callback adds 10 before it returns, so the first frame is stamped 1010, and
        // the checks below expect exactly one call per cut frame, across all passes.
        double clock = 1000.0;
        std::size_t total = 0;
        for (std::size_t size : c.appends) {
            auto bytes = counting_bytes(total, size);
            pending.append(bytes.data(), bytes.size());
            total += size;
            // Cutting runs after every append, so frames must carry on correctly across appends
            // that split a frame.
            qm::cut_frames(
                pending, frame, [&] { return clock += 10; },
                [&](std::span<const std::byte> message) { sent.emplace_back(message.begin(), message.end()); });
        }
        SCOPED_TRACE(::testing::PrintToString(c.appends));
        ASSERT_EQ(sent.size(), c.frames);
        EXPECT_EQ(pending.size(), c.left);
        for (std::size_t i = 0; i < sent.size(); ++i) {
            // Each message is an 8-byte timestamp followed by one frame of audio.
            ASSERT_EQ(sent[i].size(), 3848u);
            double time = 0;
            // The stamp is the first 8 bytes, read as a double in native byte order.
            std::memcpy(&time, sent[i].data(), 8);
            EXPECT_EQ(time, 1010.0 + 10.0 * double(i));
            auto expected = counting_bytes(i * FRAME_AUDIO_BYTES, FRAME_AUDIO_BYTES);
            // The audio has to continue the counting pattern with no gap or repeat, which shows
            // the ring kept its order while it grew.
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sent[i].begin() + 8)) << "frame " << i;
        }
    }
}

// Each 1920-byte packet is half a frame, so at most about one frame ever waits, and capacity must
// settle instead of growing with every append. The test pins it at 30720 bytes after 1000 rounds.
TEST(StreamAudioFrame, the_ring_keeps_its_memory_at_a_steady_pace) {
    PendingAudio pending;
    qm::StreamAudioFrame frame{};
    auto packet = counting_bytes(0, 1920);
    for (int i = 0; i < 1000; ++i) {
        pending.append(packet.data(), packet.size());
        qm::cut_frames(
            pending, frame, [] { return 0.0; }, [](auto) {});
    }
    EXPECT_EQ(pending.capacity(), 30720u);
}

TEST(StreamAudioFrame, wall_clock_milliseconds) {
    struct Case {
        std::int64_t seconds, nanoseconds;
        double ms;
    };
    // The last case has a negative seconds value with nearly a second of nanoseconds, and it
    // expects 0.0.
    const Case cases[] = {
        {0, 0, 0.0},
        {1, 500'000'000, 1500.0},
        {1'700'000'000, 123'000'000, 1'700'000'000'123.0},
        {-1, 999'999'999, 0.0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(qm::wall_clock_ms(c.seconds, c.nanoseconds), c.ms) << c.seconds;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Only whole seconds of CLOCK_REALTIME are compared, with a 2-second margin for the sub-second
    // part and scheduling.
    EXPECT_NEAR(qm::wall_clock_now_ms(), double(now.tv_sec) * 1000.0, 2000.0);
}

// Interleaved two-channel samples, so a count of frames holds twice as many floats.
std::vector<float> stereo(std::size_t frames, float value) { return std::vector<float>(frames * 2, value); }

// Drains everything pending as floats, which assumes the pending byte count is a multiple of
// sizeof(float).
std::vector<float> mixed(PendingAudio& pending) {
    std::vector<float> out(pending.size() / sizeof(float));
    pending.take(reinterpret_cast<std::byte*>(out.data()), pending.size());
    return out;
}

// mix returns frames, capped by the shortest live stream: 100 and 60 give 60, each the sum 0.25 +
// 0.5. The 40 frames left of stream 1 wait for stream 2's next piece.
TEST(LoopbackMixer, mixes_only_what_every_live_stream_has_delivered) {
    qm::LoopbackMixer mixer;
    PendingAudio pending;
    auto t0 = qm::LoopbackMixer::Clock::now();
    mixer.add(1, stereo(100, 0.25F).data(), 100, t0);
    mixer.add(2, stereo(60, 0.5F).data(), 60, t0);
    EXPECT_EQ(mixer.mix(pending, t0), 60u);
    EXPECT_EQ(mixed(pending), stereo(60, 0.75F));
    // The rest of stream 1 meets stream 2's next piece.
    mixer.add(2, stereo(40, 0.5F).data(), 40, t0 + 5ms);
    EXPECT_EQ(mixer.mix(pending, t0 + 5ms), 40u);
    EXPECT_EQ(mixed(pending), stereo(40, 0.75F));
    // Both streams are drained, so a further mix yields nothing.
    EXPECT_EQ(mixer.mix(pending, t0 + 6ms), 0u);
}

// With a 40 ms limit, stream 1 has been silent for 100 ms at the second mix. Its wait is dropped,
// and all 50 + 30 - 10 = 70 frames of stream 2 go out alone at 0.25.
TEST(LoopbackMixer, a_quiet_stream_is_not_waited_for_and_leftovers_are_played_out) {
    qm::LoopbackMixer mixer(40ms);
    PendingAudio pending;
    auto t0 = qm::LoopbackMixer::Clock::now();
    mixer.add(1, stereo(10, 0.5F).data(), 10, t0);  // then paused
    mixer.add(2, stereo(50, 0.25F).data(), 50, t0);
    EXPECT_EQ(mixer.mix(pending, t0), 10u);
    // Discards the first 10 mixed frames.
    mixed(pending);
    mixer.add(2, stereo(30, 0.25F).data(), 30, t0 + 100ms);
    EXPECT_EQ(mixer.mix(pending, t0 + 100ms), 70u);
    EXPECT_EQ(mixed(pending), stereo(70, 0.25F));
    EXPECT_EQ(mixer.streams(), 1u);  // the paused stream is forgotten once drained
    // Nobody live any more: what is left goes out.
    mixer.add(2, stereo(5, 0.25F).data(), 5, t0 + 110ms);
    mixer.add(3, stereo(8, 0.5F).data(), 8, t0 + 110ms);
    // At 500 ms both streams have been silent long past 40 ms. All 8 frames go out: 5 where both
    // overlap (0.75, 10 floats) and 3 of stream 3 alone (0.5).
    EXPECT_EQ(mixer.mix(pending, t0 + 500ms), 8u);
    auto out = mixed(pending);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 10), stereo(5, 0.75F));
    EXPECT_EQ(std::vector<float>(out.begin() + 10, out.end()), stereo(3, 0.5F));
    EXPECT_EQ(mixer.streams(), 0u);
}

}  // namespace
