#pragma once
// Records the events sent to the page, from any thread.
#include <chrono>
#include <condition_variable>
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
        m_changed.notify_all();
    }
    std::vector<std::pair<std::string, Json>> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    // The payloads of every event named `name`, once at least `count` have arrived (or 5 s passed).
    std::vector<Json> wait_for(const std::string& name, std::size_t count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return named(name).size() >= count; });
        return named(name);
    }
    std::vector<Json> payloads(const std::string& name) const {
        std::lock_guard lock(m_mutex);
        return named(name);
    }

private:
    std::vector<Json> named(const std::string& name) const {
        std::vector<Json> out;
        for (const auto& [event, payload] : m_events)
            if (event == name) out.push_back(payload);
        return out;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<std::string, Json>> m_events;
};

}  // namespace qm::test
