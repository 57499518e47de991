/*
 * Reads process facts from Linux /proc: the executable name from the exe link, and the state,
 * parent and start time parsed from stat. descends_from walks parent links one stat read at a
 * time. process_tree builds a parent-to-children map from one pass over all ids and expands it
 * from the root. process_runs combines state and start time to tell a live process from a later
 * one that reused its id.
 */
#include "audio/process/process_info.h"

#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <unordered_map>
#include <vector>

#include "lib/text_file.h"

namespace qm {

namespace {

std::filesystem::path proc_path(std::uint32_t pid, const char* entry) {
    return std::filesystem::path("/proc") / std::to_string(pid) / entry;
}

template <class T>
bool parse_number(std::string_view text, T& out) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    // A parse error or any trailing character rejects the text, so "12x" and "" fail instead of
    // giving a partial number.
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<std::string> process_name_by_pid(std::uint32_t pid) {
    // Pid 0 names no process, so it is refused before /proc is touched.
    if (pid == 0) return std::nullopt;
    std::error_code error;
    std::string path = std::filesystem::read_symlink(proc_path(pid, "exe"), error).string();
    if (error || path.empty()) return std::nullopt;
    // A replaced or removed executable is still the file the process runs.
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
    auto slash = path.find_last_of('/');
    // Only the last path component is kept; e.g. "/usr/bin/pacat (deleted)" gives "pacat".
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::uint32_t current_process_id() { return std::uint32_t(::getpid()); }

std::optional<ProcStat> parse_proc_stat(std::string_view text) {
    // "pid (comm) state ppid ...": the name may hold blanks and parentheses, so the fields
    // start after the last ")".
    auto close = text.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::vector<std::string_view> fields;
    std::string_view rest = text.substr(close + 1);
    // Fields are split on blanks and newlines and collection stops at 20, which is just enough to
    // reach the start time.
    while (!rest.empty() && fields.size() < 20) {
        auto start = rest.find_first_not_of(" \n");
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        auto end = rest.find_first_of(" \n");
        fields.push_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    // Fields 3 (state) onwards: the parent is field 4, the start time field 22.
    ProcStat stat;
    if (fields.size() < 20 || fields[0].size() != 1) return std::nullopt;
    stat.state = fields[0][0];
    // Index is the field number minus 3, so the parent (field 4) is index 1 and the start time
    // (field 22) is index 19.
    if (!parse_number(fields[1], stat.parent) || !parse_number(fields[19], stat.start_time)) return std::nullopt;
    return stat;
}

std::optional<ProcStat> read_proc_stat(std::uint32_t pid) {
    // Also runs on the sound server's callback thread: it must never throw.
    auto text = read_text_file(proc_path(pid, "stat"));
    if (!text) return std::nullopt;
    return parse_proc_stat(*text);
}

bool process_runs(std::uint32_t pid, std::optional<std::uint64_t> start_time) {
    auto stat = read_proc_stat(pid);
    // A zombie or dead entry counts as ended even though its stat can still be read.
    if (!stat || stat->state == 'Z' || stat->state == 'X') return false;
    // Without a start time any live process with this id answers true; with one, an id reused by a
    // process with a different start time answers false.
    return !start_time || stat->start_time == *start_time;
}

bool descends_from(std::uint32_t pid, std::uint32_t root) {
    // Bounded: a parent chain can change while it is walked.
    for (int depth = 0; depth < 256 && pid > 1; ++depth) {
        if (pid == root) return true;
        auto stat = read_proc_stat(pid);
        // A parent that disappears during the walk ends it with false.
        if (!stat) return false;
        pid = stat->parent;
    }
    // Reached at pid 1, pid 0 or the 256-step cap; it is true only when that pid is the root, e.g.
    // root 1 for a chain that ends at init.
    return pid == root;
}

std::unordered_set<std::uint32_t> process_tree(std::uint32_t root) {
    std::unordered_multimap<std::uint32_t, std::uint32_t> children;
    // If listing ids fails, the map stays empty and the tree holds only the root.
    for (std::uint32_t pid : list_process_ids().value_or(std::vector<std::uint32_t>{}))
        if (auto stat = read_proc_stat(pid)) children.emplace(stat->parent, pid);
    std::unordered_set<std::uint32_t> tree{root};
    std::vector<std::uint32_t> todo{root};
    while (!todo.empty()) {
        std::uint32_t parent = todo.back();
        todo.pop_back();
        auto [first, last] = children.equal_range(parent);
        for (auto it = first; it != last; ++it)
            if (tree.insert(it->second).second) todo.push_back(it->second);
    }
    return tree;
}

std::unordered_set<std::uint32_t> own_process_tree() { return process_tree(current_process_id()); }

}  // namespace qm
