#pragma once
// In-memory process figures and system facts for the statistics and report commands.
#include <map>
#include <mutex>

#include "os/proc_stats.h"
#include "os/system_facts.h"

namespace qm::test {

class FakeProcStats : public os::ProcStats {
public:
    std::optional<os::ProcessUsage> usage(std::uint32_t pid) override {
        std::lock_guard lock(m_mutex);
        const auto found = usages.find(pid);
        if (found == usages.end()) return std::nullopt;
        return found->second;
    }
    unsigned logical_processors() override { return processors; }

    // Adds processor time to one process, as if it had run meanwhile.
    void run(std::uint32_t pid, std::uint64_t intervals) {
        std::lock_guard lock(m_mutex);
        auto& time = usages.at(pid).cpu_time;
        time = time.value_or(0) + intervals;
    }

    std::map<std::uint32_t, os::ProcessUsage> usages;  // a process without an entry cannot be looked at
    unsigned processors = 1;

private:
    std::mutex m_mutex;
};

class FakeSystemFacts : public os::SystemFacts {
public:
    os::SystemVersion system_version() override { return version; }
    std::string web_engine_version() override { return engine; }
    std::optional<std::filesystem::path> downloads_dir() override { return downloads; }

    os::SystemVersion version{"Debian GNU/Linux", "12", "6.1.0-18-amd64"};
    std::string engine = "Qt WebEngine 6.140.0 (Chromium 140.0.7339.264)";
    std::optional<std::filesystem::path> downloads;
};

}  // namespace qm::test
