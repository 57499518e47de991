#pragma once
// Other applications' top-level windows, as shared-window capture names them by handle.
#include <cstdint>
#include <optional>
#include <string>

namespace qm::os {

class WindowLookup {
public:
    virtual ~WindowLookup() = default;

    // False when no window has this handle (never was, or closed).
    virtual bool is_window(std::int64_t handle) = 0;

    // The process that owns the window, as the window states it; none or 0 when it does not say.
    virtual std::optional<std::uint32_t> owner_pid(std::int64_t handle) = 0;

    // The window's title in UTF-8 (possibly invalid), empty when it has none.
    virtual std::string title(std::int64_t handle) = 0;
};

}  // namespace qm::os
