#pragma once
// Processes that come and go as fast as they can: children of this process that live a few
// milliseconds each, about as long as one pass over /proc takes, and are reaped as soon as they
// end, so that a reader of /proc keeps opening entries that vanish before it reads them.
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <thread>
#include <vector>

namespace qm::test {

class ProcessChurn {
public:
    explicit ProcessChurn(int threads = 3, std::size_t alive_per_thread = 8) {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this, alive_per_thread] {
                std::deque<pid_t> alive;
                for (unsigned n = 0; !m_stop; ++n) {
                    pid_t child = ::fork();
                    if (child == 0) {
                        const timespec life{0, long(4 + 3 * (n % 8)) * 1'000'000};
                        ::nanosleep(&life, nullptr);
                        ::_exit(0);
                    }
                    if (child > 0) alive.push_back(child);
                    if (!alive.empty() && (alive.size() >= alive_per_thread || child < 0)) reap(alive);
                }
                while (!alive.empty()) reap(alive);
            });
    }
    ~ProcessChurn() {
        m_stop = true;
        for (auto& thread : m_threads) thread.join();
    }
    ProcessChurn(const ProcessChurn&) = delete;
    ProcessChurn& operator=(const ProcessChurn&) = delete;

    // The child being reaped last, which is gone or about to go.
    std::uint32_t latest() const { return m_latest; }
    // Children reaped so far.
    long count() const { return m_count; }

private:
    void reap(std::deque<pid_t>& alive) {
        // Named before it ends and is reaped: a reader that follows `latest` is in the middle of
        // reading its entries when it goes.
        m_latest = std::uint32_t(alive.front());
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        ::waitpid(alive.front(), nullptr, 0);
        alive.pop_front();
        ++m_count;
    }

    std::atomic<bool> m_stop{false};
    std::atomic<std::uint32_t> m_latest{0};
    std::atomic<long> m_count{0};
    std::vector<std::thread> m_threads;
};

}  // namespace qm::test
