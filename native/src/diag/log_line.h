#pragma once
// The text of one log line, composed before the log lock is taken.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

inline constexpr std::size_t LOG_TEXT_MAX_CHARS = 2000;
// A log larger than this is moved aside before the next line.
inline constexpr std::uintmax_t LOG_ROTATE_ABOVE = 524'287;

// "info", "warn" or "error" as given; any other level is "info".
std::string_view log_level(std::string_view level);

// TIMESTAMP [LEVEL] TEXT and a line feed. TEXT is the redacted message without carriage returns, cut
// to LOG_TEXT_MAX_CHARS characters, each line feed written as " ⏎ "; bytes that are not UTF-8 become
// U+FFFD so the log stays readable text, and so do the control characters a terminal acts on.
std::string compose_log_line(std::string_view timestamp, std::string_view level, std::string_view message);

}  // namespace qm
