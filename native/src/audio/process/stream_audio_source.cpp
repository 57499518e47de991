/*
 * Turns the page's tagged source record into one of three variants chosen by its "kind" string. It
 * also pulls the numeric handle out of a window capture label.
 */
#include "audio/process/stream_audio_source.h"

#include <charconv>

#include "lib/json_read.h"

namespace qm {

Result<StreamAudioSource> read_stream_audio_source(const Json& value) {
    if (!value.is_object()) return fail(json_read::invalid_type(value, "internally tagged enum StreamAudioSource"));
    auto kind = QM_TRY(json_read::field(value, "kind", [](const Json& tag) -> Result<std::string> {
        if (!tag.is_string()) return fail(json_read::invalid_type(tag, "variant identifier"));
        return tag.get<std::string>();
    }));
    if (kind == "window") return WindowSource{QM_TRY(json_read::field(value, "label", json_read::as_string))};
    if (kind == "screen") return ScreenSource{};
    if (kind == "pid") return PidSource{QM_TRY(json_read::field(value, "pid", json_read::as_u32))};
    // Any other kind, including a case variant such as "Window", is refused with the list of
    // accepted names.
    return fail("unknown variant `" + kind + "`, expected one of `window`, `screen`, `pid`");
}

std::optional<std::int64_t> parse_window_label(std::string_view label) {
    auto colon = label.find(':');
    if (colon == std::string_view::npos || label.substr(0, colon) != "window") return std::nullopt;
    std::string_view number = label.substr(colon + 1);
    // Anything after a second colon is ignored; e.g. "window:123:0" gives 123.
    number = number.substr(0, number.find(':'));
    // One optional sign; from_chars takes a leading "-" but no "+".
    bool plus = number.starts_with('+');
    if (plus) number.remove_prefix(1);
    // A "+" is removed first, so "+-5" leaves "-5" as digits and is refused. A lone "-" or any
    // blank is refused as well.
    std::string_view digits = (!plus && number.starts_with('-')) ? number.substr(1) : number;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::int64_t handle = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), handle);
    // A value out of the 64-bit range and a handle of 0, as in "window:0", give none.
    if (error != std::errc() || end != number.data() + number.size() || handle == 0) return std::nullopt;
    return handle;
}

}  // namespace qm
