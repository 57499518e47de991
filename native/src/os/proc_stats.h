#pragma once
// The figures of the program's own processes that the statistics add up.
#include <cstdint>
#include <optional>
#include <vector>

namespace qm::os {

struct ProcessMemory {
    std::uint64_t working_set = 0;    // bytes resident in memory
    std::uint64_t private_bytes = 0;  // bytes no other process shares, in memory or swapped out
};

struct ProcessUsage {
    // Absent when the process's memory figures could not be read.
    std::optional<ProcessMemory> memory;
    // User plus system processor time in 100-nanosecond units; absent when unreadable.
    std::optional<std::uint64_t> cpu_time;
};

class ProcStats {
public:
    virtual ~ProcStats() = default;
    // The program's own id first, then all its descendants (the web engine's helpers), breadth-first.
    virtual std::vector<std::uint32_t> own_process_tree() = 0;
    // Absent when the process cannot be looked at (gone, or not ours).
    virtual std::optional<ProcessUsage> usage(std::uint32_t pid) = 0;
    // 0 when unknown.
    virtual unsigned logical_processors() = 0;
};

}  // namespace qm::os
