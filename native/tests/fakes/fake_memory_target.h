/*
 * Each set_level call appends to a list under a mutex, and levels returns a copy of that list in
 * call order, from any thread.
 */
#pragma once
// Records every memory level the program asks for.
#include <mutex>
#include <vector>

#include "os/memory_target.h"

namespace qm::test {

class FakeMemoryTarget : public os::MemoryTarget {
public:
    void set_level(os::MemoryLevel level) override {
        std::lock_guard lock(m_mutex);
        m_levels.push_back(level);
    }
    std::vector<os::MemoryLevel> levels() const {
        std::lock_guard lock(m_mutex);
        return m_levels;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<os::MemoryLevel> m_levels;
};

}  // namespace qm::test
