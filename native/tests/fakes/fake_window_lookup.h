/*
 * Answers window queries from the `windows` map keyed by handle; a handle missing from it is no
 * window, with no owner pid and an empty title.
 */
#pragma once
// Windows in memory, by handle.
#include <map>
#include <mutex>

#include "os/window_lookup.h"

namespace qm::test {

class FakeWindowLookup : public os::WindowLookup {
public:
    struct Window {
        std::optional<std::uint32_t> pid;
        std::string title;
    };
    std::map<std::int64_t, Window> windows;

    bool is_window(std::int64_t handle) override { return windows.contains(handle); }
    // A known window whose pid is unset answers nullopt just as an unknown handle does.
    std::optional<std::uint32_t> owner_pid(std::int64_t handle) override {
        auto it = windows.find(handle);
        return it == windows.end() ? std::nullopt : it->second.pid;
    }
    std::string title(std::int64_t handle) override {
        auto it = windows.find(handle);
        return it == windows.end() ? std::string() : it->second.title;
    }
};

}  // namespace qm::test
