#pragma once
// The async runtime: an io_context served by a few worker threads (tasks, timers, socket servers)
// and a separate pool for blocking work, so long file or process waits never starve the workers.
#include <asio/io_context.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/thread_pool.hpp>
#include <asio/post.hpp>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace qm {

class AsyncRuntime {
public:
    explicit AsyncRuntime(unsigned workers = 2, unsigned blocking_threads = 4);
    ~AsyncRuntime();
    AsyncRuntime(const AsyncRuntime&) = delete;
    AsyncRuntime& operator=(const AsyncRuntime&) = delete;

    asio::io_context& io() { return m_io; }

    // A detached task on a worker thread.
    void spawn(std::function<void()> task) { asio::post(m_io, std::move(task)); }

    // Runs `work` on the blocking pool; the future carries its result.
    template <class F>
    auto blocking(F&& work) -> std::future<decltype(work())> {
        auto task = std::make_shared<std::packaged_task<decltype(work())()>>(std::forward<F>(work));
        auto future = task->get_future();
        asio::post(m_blocking, [task] { (*task)(); });
        return future;
    }

private:
    asio::io_context m_io;
    asio::executor_work_guard<asio::io_context::executor_type> m_guard;
    asio::thread_pool m_blocking;
    std::vector<std::thread> m_workers;
};

}  // namespace qm
