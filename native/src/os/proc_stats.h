#pragma once
// The figures of one process that the statistics add up over the program's tree.
#include <cstdint>
#include <optional>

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
    // Absent when the process cannot be looked at (gone, or not ours).
    virtual std::optional<ProcessUsage> usage(std::uint32_t pid) = 0;
    // 0 when unknown.
    virtual unsigned logical_processors() = 0;
};

}  // namespace qm::os
