#pragma once
// Mixes the captured playback streams of a process tree into one stereo signal. Streams of one
// output run on the same clock but their pieces arrive one by one, so each pass mixes only as
// much as every live stream has delivered; the rest waits for the next pass. A stream that has
// delivered nothing for a while (paused) is not waited for.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "audio/process/stream_audio_frame.h"

namespace qm {

class LoopbackMixer {
public:
    using Clock = std::chrono::steady_clock;

    explicit LoopbackMixer(std::chrono::milliseconds patience = std::chrono::milliseconds(40)) : m_patience(patience) {}

    // `frames` stereo sample frames of `stream`, received at `now`.
    void add(std::uint32_t stream, const float* samples, std::size_t frames, Clock::time_point now);

    // Appends what can be mixed now to `out` as interleaved float bytes; answers the sample frames.
    std::size_t mix(PendingAudio& out, Clock::time_point now);

    std::size_t streams() const { return m_streams.size(); }

private:
    struct Input {
        std::vector<float> samples;
        std::size_t read = 0;  // samples already mixed
        Clock::time_point last;
        std::size_t frames() const { return (samples.size() - read) / 2; }
    };

    std::size_t frames_to_mix(Clock::time_point now) const;

    std::chrono::milliseconds m_patience;
    std::map<std::uint32_t, Input> m_streams;
    std::vector<float> m_mix;
};

}  // namespace qm
