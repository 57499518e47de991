/*
 * Reduces the sound system's session list to one entry per foreign process and writes an entry as
 * JSON with a compact peak value.
 */
#include "audio/process/audio_sessions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "audio/process/process_info.h"

namespace qm {

std::vector<AudioSessionEntry> collect_audio_sessions(const std::vector<os::AudioSession>& sessions,
                                                      const std::unordered_set<std::uint32_t>& own) {
    std::vector<AudioSessionEntry> entries;
    for (const auto& session : sessions) {
        // Inactive sessions, pid 0 and this program's own tree are skipped; a process with several
        // sessions keeps one entry with the highest peak, so peaks 0.2 and 0.5 give 0.5.
        if (!session.active || session.pid == 0 || own.contains(session.pid)) continue;
        auto same = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.pid == session.pid; });
        // fmax keeps a number over a NaN.
        if (same != entries.end())
            same->peak = std::fmax(same->peak, session.peak);
        else
            entries.push_back({session.pid, process_name_by_pid(session.pid), session.peak});
    }
    return entries;
}

Result<std::vector<AudioSessionEntry>> list_audio_sessions(os::AudioBackend* backend, bool peaks) {
    if (!backend) return fail(NO_SOUND_SYSTEM_TEXT);
    auto sessions = QM_TRY(backend->list_sessions(peaks));
    return collect_audio_sessions(sessions, own_process_tree());
}

Json audio_session_json(const AudioSessionEntry& entry) {
    // A NaN or infinite peak is written as null.
    Json peak = nullptr;
    if (std::isfinite(entry.peak)) {
        // The float's own shortest digits, so 0.3f is written 0.3 and not 0.30000001192092896.
        char digits[32];
        // Shortest digits that read back as the same float; 32 bytes holds any float's form.
        auto end = std::to_chars(digits, digits + sizeof digits, entry.peak).ptr;
        // Parsing those digits as a double gives the double whose shortest form is those same
        // digits.
        peak = std::strtod(std::string(digits, end).c_str(), nullptr);
    }
    return Json{{"pid", entry.pid},
                {"processName", entry.process_name ? Json(*entry.process_name) : Json(nullptr)},
                {"peak", peak}};
}

}  // namespace qm
