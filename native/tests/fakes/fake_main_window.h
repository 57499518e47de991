/*
 * The getters return the public fields, and the mutating calls update those same fields, so later
 * getters see each change. calls records every action as text such as "set_size 800x600" or "exit
 * 3 after 500 ms", for tests to compare with an expected sequence.
 */
#pragma once
// A main window that records the calls it gets, in order, with bounds and states a test sets.
#include <string>
#include <vector>

#include "os/main_window.h"

namespace qm::test {

class FakeMainWindow : public os::MainWindow {
public:
    void show() override {
        calls.push_back("show");
        visible = true;
    }
    void hide() override {
        calls.push_back("hide");
        visible = false;
    }
    void unminimize() override {
        calls.push_back("unminimize");
        // A null minimized stays null; only true becomes false.
        if (minimized) minimized = false;
    }
    void set_focus() override { calls.push_back("set_focus"); }
    bool is_visible() const override { return visible; }

    // These getters return the fields as set, so a test sets one to nullopt to make its getter
    // return no value.
    std::optional<bool> is_minimized() const override { return minimized; }
    std::optional<bool> is_maximized() const override { return maximized; }
    std::optional<os::Point> outer_position() const override { return position; }
    std::optional<os::Size> outer_size() const override { return size; }
    Result<std::vector<os::MonitorRect>> monitors() const override {
        if (monitors_error) return fail(*monitors_error);
        return screens;
    }
    Status set_size(os::Size s) override {
        calls.push_back("set_size " + std::to_string(s.width) + "x" + std::to_string(s.height));
        size = s;
        return {};
    }
    Status set_position(os::Point p) override {
        calls.push_back("set_position " + std::to_string(p.x) + "," + std::to_string(p.y));
        position = p;
        return {};
    }
    Status maximize() override {
        calls.push_back("maximize");
        maximized = true;
        return {};
    }
    void set_event_handler(os::WindowEventHandler h) override { handler = std::move(h); }
    // Both exit calls are only recorded; visible and the other fields stay as they are.
    void exit_application(int code) override { calls.push_back("exit " + std::to_string(code)); }
    void exit_application_after(int code, std::chrono::milliseconds delay) override {
        calls.push_back("exit " + std::to_string(code) + " after " + std::to_string(delay.count()) + " ms");
    }

    // What the window shell does with a close request: ask the handler, close when it agrees.
    bool request_close() {
        // With no handler the close goes ahead. Otherwise the handler's answer to close_requested
        // decides, and only a close it agrees to is recorded.
        bool closes = !handler || handler(os::WindowEvent::close_requested);
        if (closes) calls.push_back("closed");
        return closes;
    }

    std::vector<std::string> calls;
    bool visible = false;
    std::optional<bool> minimized = false;
    std::optional<bool> maximized = false;
    // By default, a 1200x760 window at 100,80 sits inside a single 1920x1080 screen at the origin.
    std::optional<os::Point> position = os::Point{100, 80};
    std::optional<os::Size> size = os::Size{1200, 760};
    std::vector<os::MonitorRect> screens{{0, 0, 1920, 1080}};
    std::optional<std::string> monitors_error;
    os::WindowEventHandler handler;
};

}  // namespace qm::test
