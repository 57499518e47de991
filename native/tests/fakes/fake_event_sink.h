#pragma once
// Records every emitted event; usable from any thread.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "os/events.h"

namespace qm::test {

class FakeEventSink : public os::EventSink {
public:
    void emit(std::string_view event, const Json& payload) override {
        std::lock_guard lock(m_mutex);
        m_events.emplace_back(std::string(event), payload);
    }
    std::vector<std::pair<std::string, Json>> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, Json>> m_events;
};

}  // namespace qm::test
