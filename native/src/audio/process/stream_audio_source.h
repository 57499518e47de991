#pragma once
// What the page asks stream audio to capture, and the capture label of a shared window.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "lib/json.h"
#include "lib/result.h"

namespace qm {

struct WindowSource {
    std::string label;
};
struct ScreenSource {};
struct PidSource {
    std::uint32_t pid = 0;
};

using StreamAudioSource = std::variant<WindowSource, ScreenSource, PidSource>;

// Reads the record the page sends as `source`; errors are worded like the other argument errors.
Result<StreamAudioSource> read_stream_audio_source(const Json& value);

// Capture the target's process tree, or everything except it.
enum class LoopbackMode : std::uint32_t { include_target_tree = 0, exclude_target_tree = 1 };

// "window:<handle>[:anything]" gives the handle; every other label gives none.
std::optional<std::int64_t> parse_window_label(std::string_view label);

}  // namespace qm
