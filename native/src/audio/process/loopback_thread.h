#pragma once
// The capture thread "qm-loopback": records one process tree's sound (or everything but it),
// cuts it into stream-audio frames and sends them on the page's byte channel. A capture that ends
// without a stop request emits `stream-audio-ended`, also when it could not start.
#include <atomic>
#include <cstdint>
#include <memory>

#include "audio/process/stream_audio_source.h"
#include "input/hook/native_thread.h"
#include "lib/command.h"
#include "os/audio_backend.h"
#include "os/events.h"

namespace qm {

// A running capture: the stop flag it shares with its thread, and the thread.
class StreamCapture {
public:
    StreamCapture(std::shared_ptr<std::atomic<bool>> stop, NativeThread thread)
        : m_stop(std::move(stop)), m_thread(std::move(thread)) {}
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;
    // Releasing a capture stops it.
    ~StreamCapture() { join(); }

    // Sets the stop flag and waits for the thread; it looks at the flag at least every 200 ms.
    void join();

private:
    std::shared_ptr<std::atomic<bool>> m_stop;
    NativeThread m_thread;
};

void join_stream_capture(StreamCapture& capture);

struct LoopbackStart {
    LoopbackMode mode = LoopbackMode::include_target_tree;
    std::uint32_t target = 0;
    std::shared_ptr<ByteChannel> channel;
    os::AudioBackend* backend = nullptr;
    // Where `stream-audio-ended` goes; none in some tests.
    os::EventSink* events = nullptr;
};

inline constexpr const char* STREAM_AUDIO_ENDED_EVENT = "stream-audio-ended";
inline constexpr const char* LOOPBACK_DIED_TEXT = "loopback thread died";

// Starts the thread and waits, without a time-out, for its start report.
Result<std::shared_ptr<StreamCapture>> start_loopback_thread(LoopbackStart start);

}  // namespace qm
