/*
 * current_id and snapshot return the public fields unchanged. trim_working_set logs each id under
 * a mutex, and trimmed returns the ids in call order.
 */
#pragma once
// A fixed process list; trims are recorded and answered as a test says.
#include <mutex>
#include <set>
#include <vector>

#include "os/process_table.h"

namespace qm::test {

class FakeProcessTable : public os::ProcessTable {
public:
    std::uint32_t current_id() const override { return self; }
    std::optional<std::vector<os::ProcessEntry>> snapshot() const override { return entries; }
    bool trim_working_set(std::uint32_t id) override {
        std::lock_guard lock(m_mutex);
        m_trimmed.push_back(id);
        // Returns false only for ids in refused, though a refused id is still recorded.
        return !refused.contains(id);
    }
    std::vector<std::uint32_t> trimmed() const {
        std::lock_guard lock(m_mutex);
        return m_trimmed;
    }

    std::uint32_t self = 100;
    // An empty list by default; set to nullopt, snapshot reports no list.
    std::optional<std::vector<os::ProcessEntry>> entries = std::vector<os::ProcessEntry>{};
    std::set<std::uint32_t> refused;

private:
    mutable std::mutex m_mutex;
    std::vector<std::uint32_t> m_trimmed;
};

}  // namespace qm::test
