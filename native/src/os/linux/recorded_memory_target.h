#pragma once
// Qt WebEngine offers no memory-use target for a view, so the level is recorded for whoever asks.
#include <atomic>

#include "os/memory_target.h"

namespace qm::os::linux_shell {

class RecordedMemoryTarget : public MemoryTarget {
public:
    void set_level(MemoryLevel level) override {
        m_level.store(level);
        m_changes.fetch_add(1);
    }
    MemoryLevel level() const { return m_level.load(); }
    unsigned changes() const { return m_changes.load(); }

private:
    std::atomic<MemoryLevel> m_level{MemoryLevel::normal};
    std::atomic<unsigned> m_changes{0};
};

}  // namespace qm::os::linux_shell
