#pragma once
// Idle time from the X server's screen-saver extension.
#include <mutex>

#include "os/idle_clock.h"

namespace qm::os::linux_shell {

class X11IdleClock : public IdleClock {
public:
    ~X11IdleClock() override;
    std::optional<std::uint32_t> last_input_tick() override;
    std::uint32_t tick_count() override;

private:
    std::mutex m_mutex;
    void* m_display = nullptr;  // Display*, opened on first use
    bool m_tried = false;
};

}  // namespace qm::os::linux_shell
