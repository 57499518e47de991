/*
 * Workers run the io_context until the guard is dropped. Destruction stops them and joins them,
 * then joins the blocking pool.
 */
#include "lib/async_runtime.h"

namespace qm {

AsyncRuntime::AsyncRuntime(unsigned workers, unsigned blocking_threads)
    : m_guard(asio::make_work_guard(m_io)), m_blocking(blocking_threads) {
    for (unsigned i = 0; i < workers; ++i) m_workers.emplace_back([this] { m_io.run(); });
}

AsyncRuntime::~AsyncRuntime() {
    m_guard.reset();
    m_io.stop();
    for (auto& worker : m_workers) worker.join();
    m_blocking.join();
}

}  // namespace qm
