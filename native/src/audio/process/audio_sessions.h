#pragma once
// The applications playing sound now: one entry per process with an active playback stream,
// leaving out the program's own process tree and streams that name no process.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "lib/json.h"
#include "lib/result.h"
#include "os/audio_backend.h"

namespace qm {

struct AudioSessionEntry {
    std::uint32_t pid = 0;
    std::optional<std::string> process_name;
    float peak = 0.0F;
};

// Sessions in the sound system's order, one entry per pid with the highest peak. `own` is the
// program's process tree; peaks are only measured with `peaks`.
std::vector<AudioSessionEntry> collect_audio_sessions(const std::vector<os::AudioSession>& sessions,
                                                      const std::unordered_set<std::uint32_t>& own);

Result<std::vector<AudioSessionEntry>> list_audio_sessions(os::AudioBackend* backend, bool peaks = true);

// {pid, processName, peak}; the peak in the shortest form of its 32-bit value, null when not finite.
Json audio_session_json(const AudioSessionEntry& entry);

inline constexpr const char* NO_SOUND_SYSTEM_TEXT = "no sound system";

}  // namespace qm
