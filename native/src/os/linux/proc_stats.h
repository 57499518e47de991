#pragma once
// Process figures from /proc.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "os/proc_stats.h"

namespace qm::os::linux_shell {

struct StatFields {
    std::uint32_t parent = 0;
    std::uint64_t user_ticks = 0;
    std::uint64_t system_ticks = 0;
};

// The fields of a /proc/PID/stat line that the statistics use; the command name in parentheses may
// itself hold blanks and parentheses.
std::optional<StatFields> parse_proc_stat(std::string_view line);

// The number of a "Name:  123 kB" line of /proc/PID/status or smaps_rollup, in bytes.
std::optional<std::uint64_t> kib_field_bytes(std::string_view text, std::string_view name);

// `root` and every process below it through (process, parent) pairs, root first, breadth-first.
std::vector<std::uint32_t> process_tree(std::uint32_t root,
                                        const std::vector<std::pair<std::uint32_t, std::uint32_t>>& parents);

class LinuxProcStats : public ProcStats {
public:
    std::vector<std::uint32_t> own_process_tree() override;
    std::optional<ProcessUsage> usage(std::uint32_t pid) override;
    unsigned logical_processors() override;
};

}  // namespace qm::os::linux_shell
