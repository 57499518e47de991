#pragma once
// The stream-audio frame sent on the page's byte channel: the wall-clock time at which it was cut
// (milliseconds since 1970 as a 64-bit float), then 10 ms of 48 kHz stereo float samples,
// interleaved, left first; little-endian throughout. Audio waits in `PendingAudio` until a whole
// frame is there.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace qm {

inline constexpr std::size_t SAMPLE_FRAME_BYTES = 8;  // a left and a right 32-bit float
inline constexpr std::size_t FRAME_SAMPLE_FRAMES = 480;
inline constexpr std::size_t FRAME_AUDIO_BYTES = FRAME_SAMPLE_FRAMES * SAMPLE_FRAME_BYTES;  // 3840
inline constexpr std::size_t STREAM_AUDIO_FRAME_BYTES = 8 + FRAME_AUDIO_BYTES;              // 3848
inline constexpr std::size_t PENDING_AUDIO_CAPACITY = 8 * FRAME_AUDIO_BYTES;                // 30720

using StreamAudioFrame = std::array<std::byte, STREAM_AUDIO_FRAME_BYTES>;

// (seconds + nanoseconds / 1e9) × 1000 for a time since 1970; earlier times give 0.
double wall_clock_ms(std::int64_t seconds, std::int64_t nanoseconds);
double wall_clock_now_ms();

// A ring of bytes that grows when a burst needs more; nothing is ever dropped.
class PendingAudio {
public:
    explicit PendingAudio(std::size_t capacity = PENDING_AUDIO_CAPACITY) : m_ring(capacity) {}

    void append(const void* data, std::size_t size);
    // Copies the oldest `size` bytes (at most `this->size()`) to `out` and removes them.
    void take(std::byte* out, std::size_t size);

    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_ring.size(); }

private:
    void grow(std::size_t needed);

    std::vector<std::byte> m_ring;
    std::size_t m_start = 0;
    std::size_t m_size = 0;
};

// Cuts every whole frame out of `pending` into `frame` and hands each to `send`; a remainder
// shorter than a frame waits for more audio. Answers the number of frames cut.
std::size_t cut_frames(PendingAudio& pending, StreamAudioFrame& frame, const std::function<double()>& clock,
                       const std::function<void(std::span<const std::byte>)>& send);

}  // namespace qm
