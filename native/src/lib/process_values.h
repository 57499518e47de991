#pragma once
// Process-wide values created before anything else and never removed.
#include <atomic>
#include <cstdint>

namespace qm {

// Milliseconds since 1970 at start-up; 0 means not yet set.
std::uint64_t started_at_ms();
// Sets the start time unless it was set already.
void set_started_at_ms(std::uint64_t value);

// The start time from a count of 100-nanosecond intervals since 1601-01-01 UTC; 0 before 1970.
std::uint64_t filetime_to_unix_ms(std::uint64_t intervals);

// The memory saver's switch; relaxed loads and stores suffice.
extern std::atomic<bool> MEMORY_SAVER_ENABLED;

}  // namespace qm
