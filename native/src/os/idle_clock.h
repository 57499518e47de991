#pragma once
#include <cstdint>
#include <optional>

namespace qm::os {

// The system's millisecond tick counter and the tick of the user's last input, both 32-bit and
// wrapping, as the idle computation expects them.
class IdleClock {
public:
    virtual ~IdleClock() = default;
    // Absent when the system cannot say.
    virtual std::optional<std::uint32_t> last_input_tick() = 0;
    virtual std::uint32_t tick_count() = 0;
};

}  // namespace qm::os
