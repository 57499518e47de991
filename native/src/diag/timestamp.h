#pragma once
// UTC timestamps of log lines and the diagnostics report.
#include <cstdint>
#include <string>

namespace qm {

// "2026-03-01T09:05:07Z" for seconds since 1970; earlier times give the 1970 epoch.
std::string format_utc_timestamp(std::int64_t unix_seconds);

}  // namespace qm
