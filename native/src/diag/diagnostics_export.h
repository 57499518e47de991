#pragma once
// The diagnostics report file: the page's report, redacted, followed by the tail of the profile's log.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/managed_states.h"
#include "lib/result.h"

namespace qm {

inline constexpr std::size_t REPORT_MAX_BYTES = 1'048'576;
inline constexpr std::size_t LOG_TAIL_MAX_BYTES = 262'144;

// "2026-03-01T09:05:07Z" becomes "20260301-090507".
std::string compact_timestamp(std::string_view utc_timestamp);

// "quillmarch-diagnose-20260301-090507.txt" for a UTC timestamp.
std::string report_file_name(std::string_view utc_timestamp);

// The part of the log that goes into the report: everything when it fits, else the whole lines of its
// last LOG_TAIL_MAX_BYTES bytes (everything again when those hold no line feed).
std::string_view cut_log_tail(std::string_view log);

// The old and then the current log file, cut to the tail and made valid UTF-8, read under the log
// lock so no line or rotation interleaves.
std::string read_log_tail(Diag& diag);

// Writes the report file into `folder` (created when missing) and answers its path; "too_large" for
// a report over REPORT_MAX_BYTES, else the system's text when the folder or file fails. A failure
// after the file was created leaves it behind.
Result<std::filesystem::path> write_diagnostics_report(Diag& diag, const std::filesystem::path& folder,
                                                       std::string_view utc_timestamp, std::string_view report);

}  // namespace qm
