#pragma once
// Processes from /proc. A trim gives back the program's free heap and its mappings of library
// pages, and asks the kernel to page out other processes (page_trim.h); every request is recorded.
#include <filesystem>
#include <mutex>
#include <vector>

#include "os/process_table.h"

namespace qm::os::linux_shell {

class ProcProcessTable : public ProcessTable {
public:
    explicit ProcProcessTable(std::filesystem::path proc = "/proc") : m_proc(std::move(proc)) {}

    std::uint32_t current_id() const override;
    std::optional<std::vector<ProcessEntry>> snapshot() const override;
    bool trim_working_set(std::uint32_t id) override;

    // Every id asked to be trimmed so far, in order.
    std::vector<std::uint32_t> trim_requests() const;

private:
    std::filesystem::path m_proc;
    mutable std::mutex m_mutex;
    std::vector<std::uint32_t> m_requests;
};

// The parent id from the text of /proc/PID/stat; nullopt when it is malformed.
std::optional<std::uint32_t> parent_from_stat(std::string_view stat);

}  // namespace qm::os::linux_shell
