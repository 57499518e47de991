#pragma once
// The sound system as stream audio and the session list need it: the playback streams that are
// open now (audio sessions), and loopback captures of chosen playback streams.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "lib/result.h"

namespace qm::os {

// One playback stream of some application.
struct AudioSession {
    // 0 when the stream names no process (system sounds, loopbacks).
    std::uint32_t pid = 0;
    // False while the stream is paused.
    bool active = false;
    // The highest sample level (0 to 1) played lately; 0 when it was not measured or not read.
    float peak = 0.0F;
};

// A running loopback capture. Owned and used by one thread.
class LoopbackStream {
public:
    virtual ~LoopbackStream() = default;

    // Waits until captured audio is ready or `timeout` has passed; false on the time-out.
    virtual bool wait(std::chrono::milliseconds timeout) = 0;

    // Called once per captured piece: which playback stream it came from, and its sample frames
    // (48 kHz, stereo, interleaved 32-bit floats, left first). The pointer is valid for the call.
    using Sink = std::function<void(std::uint32_t stream, const float* samples, std::size_t frames)>;

    // Hands every piece captured since the last call to `sink`. An error means the capture can go
    // on no longer (the sound system went away).
    virtual Status drain(const Sink& sink) = 0;
};

class AudioBackend {
public:
    virtual ~AudioBackend() = default;

    // Every playback stream on the default output, in the sound system's order. Peaks are measured
    // only with `peaks`; that takes a few tens of milliseconds.
    virtual Result<std::vector<AudioSession>> list_sessions(bool peaks) = 0;

    // Captures every playback stream, present or later, whose process id `wanted` accepts, mixed
    // by the caller. `wanted` is called on the backend's own threads, 0 for streams without a pid.
    using StreamFilter = std::function<bool(std::uint32_t pid)>;
    virtual Result<std::unique_ptr<LoopbackStream>> open_loopback(StreamFilter wanted) = 0;
};

}  // namespace qm::os
