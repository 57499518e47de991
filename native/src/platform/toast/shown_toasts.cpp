/*
 * Keeps a mutex-guarded deque of shown notices and trims the oldest past LIMIT, so only the newest
 * stay held.
 */
#include "platform/toast/shown_toasts.h"

#include <vector>

namespace qm {

void ShownToasts::push(std::shared_ptr<os::ShownNotice> notice) {
    std::vector<std::shared_ptr<os::ShownNotice>> dropped;  // released after the lock
    std::lock_guard lock(m_mutex);
    m_notices.push_back(std::move(notice));
    // Pushing the 25th notice moves the oldest into dropped, leaving 24.
    while (m_notices.size() > LIMIT) {
        dropped.push_back(std::move(m_notices.front()));
        m_notices.pop_front();
    }
}

std::size_t ShownToasts::size() const {
    std::lock_guard lock(m_mutex);
    return m_notices.size();
}

void ShownToasts::clear() {
    // Declared before the lock, so the swapped-out notices are released only after the mutex is
    // unlocked.
    std::deque<std::shared_ptr<os::ShownNotice>> dropped;
    std::lock_guard lock(m_mutex);
    dropped.swap(m_notices);
}

ShownToasts& shown_toasts() {
    static ShownToasts queue;
    return queue;
}

}  // namespace qm
