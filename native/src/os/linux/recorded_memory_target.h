#pragma once
// Qt WebEngine offers no memory-use target for a view. The level is recorded for whoever asks, and
// each change is told to the page (event "memory-target", "low" or "normal"): the page is what
// can give memory back, by dropping what it does not need while hidden and collecting garbage.
#include <atomic>
#include <mutex>

#include "os/events.h"
#include "os/memory_target.h"

namespace qm::os::linux_shell {

class RecordedMemoryTarget : public MemoryTarget {
public:
    void set_level(MemoryLevel level) override {
        // Serialised, so the page hears the changes in the order they were made.
        std::lock_guard lock(m_mutex);
        m_changes.fetch_add(1);
        if (m_level.exchange(level) == level || !m_events) return;
        m_events->emit("memory-target", Json(level == MemoryLevel::low ? "low" : "normal"));
    }
    // Where changes go from now on; the sink outlives this target.
    void tell(EventSink* events) {
        std::lock_guard lock(m_mutex);
        m_events = events;
    }
    MemoryLevel level() const { return m_level.load(); }
    unsigned changes() const { return m_changes.load(); }

private:
    std::mutex m_mutex;
    EventSink* m_events = nullptr;
    std::atomic<MemoryLevel> m_level{MemoryLevel::normal};
    std::atomic<unsigned> m_changes{0};
};

}  // namespace qm::os::linux_shell
