#pragma once
// The main window as the program logic sees it. Calls come on the UI thread, except the two state
// queries, which the memory saver also makes from its own thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "lib/result.h"

namespace qm::os {

// A point or rectangle in physical pixels, virtual-screen coordinates.
struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
};
struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
struct MonitorRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

enum class WindowEvent { resized, moved, close_requested };

// Answers false to refuse a close request; every other event's answer is ignored.
using WindowEventHandler = std::function<bool(WindowEvent)>;

class MainWindow {
public:
    virtual ~MainWindow() = default;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void unminimize() = 0;
    virtual void set_focus() = 0;
    virtual bool is_visible() const = 0;

    // Queries answer nullopt when the window shell cannot say.
    virtual std::optional<bool> is_minimized() const = 0;
    virtual std::optional<bool> is_maximized() const = 0;
    virtual std::optional<Point> outer_position() const = 0;
    virtual std::optional<Size> outer_size() const = 0;
    virtual Result<std::vector<MonitorRect>> monitors() const = 0;

    virtual Status set_size(Size size) = 0;
    virtual Status set_position(Point point) = 0;
    // Marks the window maximised without showing it.
    virtual Status maximize() = 0;

    virtual void set_event_handler(WindowEventHandler handler) = 0;
    // Ends the event loop; the program then exits with `code`.
    virtual void exit_application(int code) = 0;
    // The same once `delay` has passed, unless the loop ended before.
    virtual void exit_application_after(int code, std::chrono::milliseconds delay) = 0;
};

}  // namespace qm::os
