/*
 * Lists processes with their parents from a proc directory, and trims working sets. The program's
 * own trim gives back free heap and drops its clean library pages; other processes get a page-out
 * request. Each trim request is appended to a mutex-guarded list before it is carried out, so
 * trim_requests reports it even when the trim fails.
 */
#include "os/linux/proc_process_table.h"

#include <malloc.h>
#include <unistd.h>

#include <charconv>
#include <string>

#include "lib/text_file.h"
#include "os/linux/page_trim.h"

namespace qm::os::linux_shell {

namespace {

std::optional<std::uint32_t> parse_id(std::string_view text) {
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::uint32_t> parent_from_stat(std::string_view stat) {
    // "PID (COMM) STATE PPID ...": the command may hold blanks and parentheses, so look from the
    // last ')'.
    auto close = stat.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view rest = stat.substr(close + 1);
    auto state = rest.find_first_not_of(' ');
    if (state == std::string_view::npos) return std::nullopt;
    auto blank = rest.find(' ', state);
    if (blank == std::string_view::npos) return std::nullopt;
    rest = rest.substr(blank + 1);
    // The field after the state is the parent id: "42 (a) b) S 7 ..." gives 7.
    return parse_id(rest.substr(0, rest.find(' ')));
}

std::uint32_t ProcProcessTable::current_id() const { return std::uint32_t(::getpid()); }

std::optional<std::vector<ProcessEntry>> ProcProcessTable::snapshot() const {
    auto ids = list_process_ids(m_proc);
    // A failed listing yields nullopt, whereas a single process vanishing only leaves that process
    // out.
    if (!ids) return std::nullopt;
    std::vector<ProcessEntry> entries;
    for (std::uint32_t id : *ids) {
        // A process that ended between the listing and the read is simply not there.
        auto stat = read_text_file(m_proc / std::to_string(id) / "stat");
        if (auto parent = stat ? parent_from_stat(*stat) : std::nullopt) entries.push_back({id, *parent});
    }
    return entries;
}

bool ProcProcessTable::trim_working_set(std::uint32_t id) {
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(id);
    }
    // For another process the result depends on the kernel allowing page-out; the program's own
    // trim always reports success.
    if (id != current_id()) return page_out_process(id);
    ::malloc_trim(0);
    (void)drop_own_file_pages();
    return true;
}

std::vector<std::uint32_t> ProcProcessTable::trim_requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

}  // namespace qm::os::linux_shell
