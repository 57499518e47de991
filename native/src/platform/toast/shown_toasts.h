#pragma once
// The toasts that can still be clicked: the newest 24 shown, oldest first. Releasing a toast here
// ends its activation.
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

#include "os/notifier.h"

namespace qm {

class ShownToasts {
public:
    static constexpr std::size_t LIMIT = 24;

    void push(std::shared_ptr<os::ShownNotice> notice);
    std::size_t size() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::deque<std::shared_ptr<os::ShownNotice>> m_notices;
};

// The process's one queue.
ShownToasts& shown_toasts();

}  // namespace qm
