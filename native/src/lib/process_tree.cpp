/*
 * Finds the current process and all its descendants from a process-table snapshot.
 * trim_working_sets trims each of them, and the memory_trim command runs that trim on the
 * runtime's blocking pool.
 */
#include "lib/process_tree.h"

#include <algorithm>

#include "os/process_table.h"

namespace qm {

// Breadth-first walk: tree doubles as the queue, each child id is appended once, and that
// duplicate check also ends the walk if parent links form a cycle. Example: self 10 with children
// 11 and 12, and 13 under 12, gives 10, 11, 12, 13.
std::vector<std::uint32_t> process_tree_of(std::uint32_t self, const std::vector<os::ProcessEntry>& snapshot) {
    std::vector<std::uint32_t> tree{self};
    for (std::size_t next = 0; next < tree.size(); ++next) {
        std::uint32_t parent = tree[next];
        for (const auto& entry : snapshot) {
            if (entry.parent != parent) continue;
            if (std::find(tree.begin(), tree.end(), entry.id) == tree.end()) tree.push_back(entry.id);
        }
    }
    return tree;
}

std::vector<std::uint32_t> own_process_tree(const os::ProcessTable* table) {
    if (!table) return {};
    std::uint32_t self = table->current_id();
    auto snapshot = table->snapshot();
    // Without a snapshot only the current process is answered; without a table, none.
    if (!snapshot) return {self};
    return process_tree_of(self, *snapshot);
}

void trim_working_sets(os::ProcessTable* table) {
    if (!table) return;
    // A failed trim is ignored and the next process is still tried.
    for (std::uint32_t id : own_process_tree(table)) (void)table->trim_working_set(id);
}

namespace {

Result<Json> memory_trim(App& app, CommandCall&) {
    // The async command waits for the blocking trim to finish before answering null.
    app.runtime().blocking([&app] { trim_working_sets(app.os.processes); }).wait();
    return Json(nullptr);
}

}  // namespace

void register_memory_commands(CommandTable& table) { table.add("memory_trim", CommandMode::async, memory_trim); }

}  // namespace qm
