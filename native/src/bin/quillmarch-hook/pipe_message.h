#pragma once
// The one line the relay writes to the listener.
#include <string>
#include <string_view>

#include "hook_input.h"

namespace qm::hook {

inline constexpr std::size_t max_event_bytes = 64;
inline constexpr std::size_t max_cwd_bytes = 1024;
inline constexpr std::size_t max_kind_bytes = 64;
inline constexpr std::size_t max_session_bytes = 128;

// The longest leading part of at most `max_bytes` bytes that ends on a character boundary.
std::string_view cut_at_char(std::string_view text, std::size_t max_bytes);

// {"cli":..,"cwd":..,"event":..,"kind":..,"session":..,"sub":..,"v":1} and a line feed, compact.
std::string build_pipe_message(std::string_view cli, const HookIn& in);

}  // namespace qm::hook
