#pragma once
// The profile's log: one redacted line per entry, rotated past 512 KiB. Logging never fails its caller.
#include <string>
#include <string_view>

#include "lib/app.h"
#include "lib/managed_states.h"

namespace qm {

// Appends "TIMESTAMP [LEVEL] TEXT\n" under the log lock; every failure is swallowed.
void write_log_line(Diag& diag, std::string_view level, std::string_view message);

// A warning line in the profile's log.
void log_warn(App& app, std::string_view message);

// Hides tokens, passwords and long random-looking runs.
std::string redact_secrets(std::string_view text);

// The current UTC time to the second, "2026-03-01T09:05:07Z".
std::string utc_timestamp();

}  // namespace qm
