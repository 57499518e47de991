#pragma once
// The program's own processes (itself and the web engine's helpers below it) and the trim of
// their working sets.
#include <cstdint>
#include <vector>

#include "lib/command_table.h"

namespace qm {

namespace os {
class ProcessTable;
struct ProcessEntry;
}  // namespace os

// `self` first, then its descendants level by level, each level in snapshot order. An id already
// listed is never added again, so a recycled parent id cannot loop.
std::vector<std::uint32_t> process_tree_of(std::uint32_t self, const std::vector<os::ProcessEntry>& snapshot);

// The tree of the running program; only its own id when no snapshot can be taken. Empty without
// a process table.
std::vector<std::uint32_t> own_process_tree(const os::ProcessTable* table);

// Asks for every process of the tree to be paged out; failures are skipped.
void trim_working_sets(os::ProcessTable* table);

// `memory_trim`.
void register_memory_commands(CommandTable& table);

}  // namespace qm
