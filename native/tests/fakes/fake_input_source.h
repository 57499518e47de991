/*
 * connect hands out a fresh FakeInputConnection and keeps it, so the test reaches the hook
 * thread's connection through connection() and types into it with key or push. The hook thread's
 * wait takes the queued input in batches. Queue, held keys, queries and quit sit under the
 * connection's mutex, so the test and the hook thread can run at once.
 */
#pragma once
// Desktop input that a test types: raw events pushed here reach the hook thread's connection.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <stdexcept>

#include "os/input_source.h"

namespace qm::test {

class FakeInputConnection : public os::InputConnection {
public:
    // Blocks until input arrives or quit is called, bounded by timeout when one is given. It
    // returns true with a batch whenever input is queued, even after quit, and false only when the
    // queue is empty and quit was called. A timeout with neither returns true and leaves out
    // unchanged.
    bool wait(std::vector<os::RawInput>& out, std::optional<std::chrono::milliseconds> timeout) override {
        std::unique_lock lock(m_mutex);
        auto ready = [&] { return !m_queue.empty() || m_quit; };
        if (timeout)
            m_changed.wait_for(lock, *timeout, ready);
        else
            m_changed.wait(lock, ready);
        ++m_waits;
        if (!m_queue.empty()) {
            // Appends without clearing out, so the caller's earlier contents stay.
            out.insert(out.end(), m_queue.begin(), m_queue.end());
            m_queue.clear();
            return true;
        }
        return !m_quit;
    }
    std::optional<bool> is_down(std::uint32_t code) override {
        std::lock_guard lock(m_mutex);
        // Every query is recorded, so asked shows which codes were checked and in what order.
        m_asked.push_back(code);
        return m_down.contains(code);
    }
    std::optional<bool> watch_foreground() override {
        std::lock_guard lock(m_mutex);
        m_watching = true;
        // The value was copied from the source at connect time; later changes to the source's
        // foreground_now do not reach this connection.
        return m_foreground_now;
    }
    void quit() override {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_changed.notify_all();
    }

    void push(os::RawInput input) {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(input);
        m_changed.notify_all();
    }
    void key(std::uint32_t code, bool pressed) { push(os::RawInput::key(code, pressed)); }
    void set_down(std::uint32_t code, bool down) {
        std::lock_guard lock(m_mutex);
        if (down)
            m_down.insert(code);
        else
            m_down.erase(code);
    }
    bool quit_requested() const {
        std::lock_guard lock(m_mutex);
        return m_quit;
    }
    bool watching() const {
        std::lock_guard lock(m_mutex);
        return m_watching;
    }
    std::vector<std::uint32_t> asked() const {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }
    // Blocks until the hook thread has taken everything pushed so far and waits again.
    void drain() {
        // Polls every millisecond until the queue is empty or quit is set. It only sees that the
        // queue was taken, not that the hook thread has handled the input.
        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                if (m_queue.empty() || m_quit) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::optional<bool> m_foreground_now;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<os::RawInput> m_queue;
    std::set<std::uint32_t> m_down;
    std::vector<std::uint32_t> m_asked;
    bool m_quit = false;
    bool m_watching = false;
    int m_waits = 0;
};

class FakeInputSource : public os::InputSource {
public:
    Result<std::shared_ptr<os::InputConnection>> connect(const os::InputOptions& options) override {
        std::lock_guard lock(m_mutex);
        // Counted and the options kept before the failure checks, so failed and throwing connects
        // are counted too.
        ++connects;
        last_options = options;
        // The throw comes before connect_error is checked, so it wins when both are set. A failed
        // or throwing connect leaves the previous connection in place.
        if (throw_on_connect) throw std::runtime_error("hook thread fault");
        if (connect_error) return fail(*connect_error);
        m_connection = std::make_shared<FakeInputConnection>();
        m_connection->m_foreground_now = foreground_now;
        return m_connection;
    }
    bool process_elevated() override { return elevated; }

    // The connection of the latest successful start.
    std::shared_ptr<FakeInputConnection> connection() {
        std::lock_guard lock(m_mutex);
        return m_connection;
    }

    std::optional<std::string> connect_error;
    bool throw_on_connect = false;
    bool elevated = false;
    std::optional<bool> foreground_now;
    int connects = 0;
    os::InputOptions last_options;

private:
    std::mutex m_mutex;
    std::shared_ptr<FakeInputConnection> m_connection;
};

}  // namespace qm::test
