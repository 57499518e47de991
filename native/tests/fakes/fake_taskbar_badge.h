/*
 * window_handle, post and set_overlay each fail when their failure string is set. Otherwise posted
 * tasks wait in queued until run_posted, and each overlay change is kept in overlays.
 */
#pragma once
// A taskbar that queues posted tasks until the test runs them and records every overlay change.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "os/taskbar_badge.h"

namespace qm::test {

class FakeTaskbarBadge : public os::TaskbarBadge {
public:
    struct Overlay {
        os::WindowHandle window = 0;
        bool icon = false;
        std::string label;
        std::vector<std::uint8_t> pixels;
    };

    Result<os::WindowHandle> window_handle() override {
        if (handle_failure) return fail(*handle_failure);
        return handle;
    }
    Status post(std::function<void()> task) override {
        if (post_failure) return fail(*post_failure);
        queued.push_back(std::move(task));
        return {};
    }
    Status set_overlay(os::WindowHandle window, std::optional<os::BadgeIconPixels> icon,
                       std::string_view label) override {
        // Recorded before the failure check, so a failed set_overlay still appears in overlays.
        // pixels stays empty when there is no icon.
        Overlay overlay{window, icon.has_value(), std::string(label), {}};
        if (icon) overlay.pixels.assign(icon->begin(), icon->end());
        overlays.push_back(std::move(overlay));
        if (overlay_failure) return fail(*overlay_failure);
        return {};
    }

    // Runs the posted tasks, as the UI thread's loop would.
    void run_posted() {
        // The list is moved out first, so a task that posts again is not run in this pass; its
        // task waits for the next call.
        auto tasks = std::move(queued);
        queued.clear();
        for (auto& task : tasks) task();
    }

    // A non-zero default handle that tests compare with Overlay::window.
    os::WindowHandle handle = 0x2a;
    std::optional<std::string> handle_failure, post_failure, overlay_failure;
    std::vector<std::function<void()>> queued;
    std::vector<Overlay> overlays;
};

}  // namespace qm::test
