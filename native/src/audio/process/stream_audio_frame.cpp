/*
 * Holds captured audio bytes in a growable ring and slices them into fixed frames. append writes
 * after the last held byte and wraps to the front. take reads from the start the same way.
 * cut_frames puts an 8-byte clock stamp before each 3840-byte slice and sends it.
 */
#include "audio/process/stream_audio_frame.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <ctime>

namespace qm {

static_assert(std::endian::native == std::endian::little, "frames are written in the machine's byte order");

double wall_clock_ms(std::int64_t seconds, std::int64_t nanoseconds) {
    if (seconds < 0) return 0.0;
    return (double(seconds) + double(nanoseconds) / 1e9) * 1000.0;
}

double wall_clock_now_ms() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return wall_clock_ms(now.tv_sec, now.tv_nsec);
}

void PendingAudio::grow(std::size_t needed) {
    // Growth at least doubles, so repeated appends grow in few steps; e.g. 30720 bytes with 35000
    // needed becomes 61440. take unrolls the wrapped contents in order, so the start resets to 0.
    std::vector<std::byte> larger(std::max(needed, m_ring.size() * 2));
    std::size_t kept = m_size;
    take(larger.data(), kept);
    m_ring = std::move(larger);
    m_start = 0;
    m_size = kept;
}

void PendingAudio::append(const void* data, std::size_t size) {
    if (size == 0) return;
    if (m_size + size > m_ring.size()) grow(m_size + size);
    const auto* bytes = static_cast<const std::byte*>(data);
    // The part that does not fit before the end of the ring goes to the front.
    std::size_t end = (m_start + m_size) % m_ring.size();
    std::size_t first = std::min(size, m_ring.size() - end);
    std::memcpy(m_ring.data() + end, bytes, first);
    std::memcpy(m_ring.data(), bytes + first, size - first);
    m_size += size;
}

void PendingAudio::take(std::byte* out, std::size_t size) {
    size = std::min(size, m_size);
    if (size == 0) return;
    std::size_t first = std::min(size, m_ring.size() - m_start);
    std::memcpy(out, m_ring.data() + m_start, first);
    std::memcpy(out + first, m_ring.data(), size - first);
    m_start = (m_start + size) % m_ring.size();
    m_size -= size;
}

std::size_t cut_frames(PendingAudio& pending, StreamAudioFrame& frame, const std::function<double()>& clock,
                       const std::function<void(std::span<const std::byte>)>& send) {
    std::size_t cut = 0;
    while (pending.size() >= FRAME_AUDIO_BYTES) {
        double time = clock();
        // The stamp fills the first 8 bytes in native order, which the assertion above requires to
        // be little-endian.
        std::memcpy(frame.data(), &time, sizeof time);
        pending.take(frame.data() + 8, FRAME_AUDIO_BYTES);
        send(frame);
        ++cut;
    }
    return cut;
}

}  // namespace qm
