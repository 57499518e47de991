#pragma once
// What stream audio learns about a shared window from its capture label.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/json.h"
#include "os/window_lookup.h"

namespace qm {

// None when the handle is no window or the window names no process.
std::optional<std::uint32_t> window_process_id(os::WindowLookup* windows, std::int64_t handle);

// A title as a 256-unit UTF-16 buffer holds it: at most 255 units; bytes that are not UTF-8,
// and a character cut in half at the end, become U+FFFD.
std::string cut_window_title(std::string_view title);

// {title, processName} of the labelled window, or null.
Json capture_window_info(os::WindowLookup* windows, std::string_view label);

}  // namespace qm
