/*
 * Buffers each stream's interleaved stereo floats under its stream id and mixes them pass by pass.
 * add appends a piece and stamps its arrival time. frames_to_mix finds how many frames every live
 * stream can supply. mix sums that many into the output and drops streams that are drained and
 * quiet.
 */
#include "audio/process/loopback_mixer.h"

#include <algorithm>
#include <limits>

namespace qm {

void LoopbackMixer::add(std::uint32_t stream, const float* samples, std::size_t frames, Clock::time_point now) {
    Input& input = m_streams[stream];
    // Compacts once at least half the buffer is already mixed, so the vector cannot grow without
    // bound while erases stay rare; e.g. 960 samples with read at 480 drops the first 480.
    if (input.read > 0 && input.read * 2 >= input.samples.size()) {
        input.samples.erase(input.samples.begin(), input.samples.begin() + std::ptrdiff_t(input.read));
        input.read = 0;
    }
    input.samples.insert(input.samples.end(), samples, samples + frames * 2);
    input.last = now;
}

std::size_t LoopbackMixer::frames_to_mix(Clock::time_point now) const {
    std::size_t live = std::numeric_limits<std::size_t>::max();
    std::size_t any = 0;
    for (const auto& [id, input] : m_streams) {
        any = std::max(any, input.frames());
        // A stream is live when its last piece came within the patience window; with 40 ms
        // patience, one last fed 50 ms ago no longer limits the count.
        if (now - input.last <= m_patience) live = std::min(live, input.frames());
    }
    // With nobody live any more, what is left is played out.
    return live == std::numeric_limits<std::size_t>::max() ? any : live;
}

std::size_t LoopbackMixer::mix(PendingAudio& out, Clock::time_point now) {
    std::size_t frames = frames_to_mix(now);
    // A single stream is copied through unchanged, since summing it would only add zeros.
    if (frames > 0 && m_streams.size() == 1) {
        Input& only = m_streams.begin()->second;
        out.append(only.samples.data() + only.read, frames * SAMPLE_FRAME_BYTES);
        only.read += frames * 2;
    } else if (frames > 0) {
        m_mix.assign(frames * 2, 0.0F);
        for (auto& [id, input] : m_streams) {
            // A stream that is no longer live may hold fewer frames; it adds what it has and
            // leaves zeros after that.
            std::size_t count = std::min(frames, input.frames()) * 2;
            const float* from = input.samples.data() + input.read;
            for (std::size_t i = 0; i < count; ++i) m_mix[i] += from[i];
            input.read += count;
        }
        out.append(m_mix.data(), m_mix.size() * sizeof(float));
    }
    // A stream is dropped only when fully mixed and quiet beyond patience, so a short gap keeps
    // its entry and timing.
    std::erase_if(m_streams, [&](const auto& entry) {
        return entry.second.frames() == 0 && now - entry.second.last > m_patience;
    });
    return frames;
}

}  // namespace qm
