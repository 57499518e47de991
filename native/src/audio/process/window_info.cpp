/*
 * Resolves a window capture label to the window's title and the executable name of its owning
 * process. It also trims titles to the 255 UTF-16 units that a 256-unit buffer holds.
 */
#include "audio/process/window_info.h"

#include "audio/process/process_info.h"
#include "audio/process/stream_audio_source.h"
#include "lib/text.h"

namespace qm {

namespace {

constexpr std::size_t TITLE_UNITS = 255;
constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

}  // namespace

std::optional<std::uint32_t> window_process_id(os::WindowLookup* windows, std::int64_t handle) {
    if (!windows || !windows->is_window(handle)) return std::nullopt;
    auto pid = windows->owner_pid(handle);
    // An owner pid of 0 is treated as no owning process.
    if (!pid || *pid == 0) return std::nullopt;
    return pid;
}

std::string cut_window_title(std::string_view title) {
    std::string out;
    std::size_t units = 0;
    for (std::size_t at = 0; at < title.size() && units < TITLE_UNITS;) {
        std::size_t length = utf8_char_length(title, at);
        // A length of 0 becomes one U+FFFD costing one unit, and the scan moves one byte, so each
        // bad byte gives its own replacement.
        if (length == 0) {
            out += REPLACEMENT;
            units += 1;
            at += 1;
            continue;
        }
        // Four UTF-8 bytes are a surrogate pair in UTF-16: with one unit left only its first half fits.
        if (length == 4 && units + 2 > TITLE_UNITS) {
            // E.g. with 254 units used, a 4-byte character would need 256, so one U+FFFD takes the
            // last unit and the cut ends.
            out += REPLACEMENT;
            break;
        }
        out.append(title.substr(at, length));
        units += length == 4 ? 2 : 1;
        at += length;
    }
    return out;
}

Json capture_window_info(os::WindowLookup* windows, std::string_view label) {
    auto handle = parse_window_label(label);
    // A bad label, no lookup or a handle that is no window gives null, not a record of empty
    // fields.
    if (!handle || !windows || !windows->is_window(*handle)) return nullptr;
    auto pid = window_process_id(windows, *handle);
    auto name = pid ? process_name_by_pid(*pid) : std::nullopt;
    return Json{{"title", cut_window_title(windows->title(*handle))},
                {"processName", name ? Json(*name) : Json(nullptr)}};
}

}  // namespace qm
