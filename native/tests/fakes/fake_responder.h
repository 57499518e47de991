/*
 * resolve and reject both count an answer and wake wait. value and error each keep the last one
 * given, so a test checks answers to see that the call was answered exactly once.
 */
#pragma once
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "lib/command.h"

namespace qm::test {

// Records the one answer of a call; `wait` blocks until it arrives (for async commands).
class FakeResponder : public Responder {
public:
    void resolve(Json value) override {
        std::lock_guard lock(m_mutex);
        // A count rather than a flag, so a second answer shows up in answers.
        ++m_answers;
        m_value = std::move(value);
        m_done.notify_all();
    }
    void reject(std::string message) override {
        std::lock_guard lock(m_mutex);
        ++m_answers;
        m_error = std::move(message);
        m_done.notify_all();
    }
    // Returns at once if an answer has already come, and false if none comes within timeout_ms.
    bool wait(int timeout_ms = 5000) {
        std::unique_lock lock(m_mutex);
        return m_done.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return m_answers > 0; });
    }
    std::optional<Json> value() const {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    std::optional<std::string> error() const {
        std::lock_guard lock(m_mutex);
        return m_error;
    }
    int answers() const {
        std::lock_guard lock(m_mutex);
        return m_answers;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    int m_answers = 0;
    std::optional<Json> m_value;
    std::optional<std::string> m_error;
};

}  // namespace qm::test
