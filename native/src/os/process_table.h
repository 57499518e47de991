#pragma once
// The system's processes as the memory saver and the audio parts need them. Callable from any
// thread.
#include <cstdint>
#include <optional>
#include <vector>

namespace qm::os {

struct ProcessEntry {
    std::uint32_t id = 0;
    std::uint32_t parent = 0;
};

class ProcessTable {
public:
    virtual ~ProcessTable() = default;
    virtual std::uint32_t current_id() const = 0;
    // Every process with its parent, in the system's order; nullopt when no snapshot can be taken.
    virtual std::optional<std::vector<ProcessEntry>> snapshot() const = 0;
    // Asks the system to page out the process's memory; false when it could not.
    virtual bool trim_working_set(std::uint32_t id) = 0;
};

}  // namespace qm::os
