#pragma once
// The main window as the program logic sees it. Calls come on the UI thread.
namespace qm::os {

class MainWindow {
public:
    virtual ~MainWindow() = default;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void unminimize() = 0;
    virtual void set_focus() = 0;
    virtual bool is_visible() const = 0;
};

}  // namespace qm::os
