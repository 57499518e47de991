#pragma once
// A main window that records the calls it gets, in order.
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
    void unminimize() override { calls.push_back("unminimize"); }
    void set_focus() override { calls.push_back("set_focus"); }
    bool is_visible() const override { return visible; }

    std::vector<std::string> calls;
    bool visible = false;
};

}  // namespace qm::test
