#pragma once
// The page's end of a byte channel: keeps every message, from any thread.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "lib/command.h"

namespace qm::test {

class FakeByteChannel : public ByteChannel {
public:
    bool send(const void* data, std::size_t size) override {
        const auto* bytes = static_cast<const std::byte*>(data);
        std::lock_guard lock(m_mutex);
        m_messages.emplace_back(bytes, bytes + size);
        m_changed.notify_all();
        return true;
    }
    std::vector<std::vector<std::byte>> messages() const {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    std::size_t count() const {
        std::lock_guard lock(m_mutex);
        return m_messages.size();
    }
    // Every message so far, once at least `count` have arrived or `timeout` has passed.
    std::vector<std::vector<std::byte>> wait_for(std::size_t count,
                                                 std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, timeout, [&] { return m_messages.size() >= count; });
        return m_messages;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::vector<std::byte>> m_messages;
};

}  // namespace qm::test
