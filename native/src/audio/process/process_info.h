#pragma once
// What stream audio and the session list read about processes from /proc: names, parents and
// trees. Kept small and local until the shared process table covers it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace qm {

// The executable's file name with its extension ("pacat"), or none when the process is gone or
// may not be looked at.
std::optional<std::string> process_name_by_pid(std::uint32_t pid);

std::uint32_t current_process_id();

// The two fields of /proc/<pid>/stat the tree walks need.
struct ProcStat {
    // 'Z' (zombie) and 'X' (dead): ended, only not yet reaped.
    char state = '?';
    std::uint32_t parent = 0;
    // Clock ticks after boot: tells a process from a later one that got the same id.
    std::uint64_t start_time = 0;
};
std::optional<ProcStat> parse_proc_stat(std::string_view text);
std::optional<ProcStat> read_proc_stat(std::uint32_t pid);

// The process runs (exists and has not ended), with this start time when one is given.
bool process_runs(std::uint32_t pid, std::optional<std::uint64_t> start_time = std::nullopt);

// True when `pid` is `root` or one of its descendants now.
bool descends_from(std::uint32_t pid, std::uint32_t root);

// `root` and all its descendants, from one pass over /proc.
std::unordered_set<std::uint32_t> process_tree(std::uint32_t root);
std::unordered_set<std::uint32_t> own_process_tree();

}  // namespace qm
