#pragma once
// Process figures from /proc.
#include <cstdint>
#include <optional>
#include <string_view>

#include "os/proc_stats.h"

namespace qm::os::linux_shell {

struct StatTimes {
    std::uint64_t user_ticks = 0;
    std::uint64_t system_ticks = 0;
};

// The processor times of a /proc/PID/stat line, in clock ticks; the command name in parentheses
// may itself hold blanks and parentheses.
std::optional<StatTimes> stat_times(std::string_view line);

// The number of a "Name:  123 kB" line of /proc/PID/status or smaps_rollup, in bytes.
std::optional<std::uint64_t> kib_field_bytes(std::string_view text, std::string_view name);

class LinuxProcStats : public ProcStats {
public:
    std::optional<ProcessUsage> usage(std::uint32_t pid) override;
    unsigned logical_processors() override;
};

}  // namespace qm::os::linux_shell
