#pragma once
// The taskbar badge on Linux desktops, which have no overlay icons: the overlay is recorded (the
// icon as an image and its label) and the window asks for attention through its urgency hint.
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <string>

#include "os/taskbar_badge.h"

namespace qm::os::linux_shell {

class QtTaskbarBadge : public TaskbarBadge {
public:
    struct Overlay {
        bool shown = false;
        QImage icon;
        std::string label;
    };

    explicit QtTaskbarBadge(QWidget& window) : m_window(&window) {}

    Result<WindowHandle> window_handle() override;
    Status post(std::function<void()> task) override;
    Status set_overlay(WindowHandle window, std::optional<BadgeIconPixels> icon, std::string_view label) override;

    // The overlay as last set (UI thread).
    const Overlay& overlay() const { return m_overlay; }

private:
    QPointer<QWidget> m_window;
    Overlay m_overlay;
};

}  // namespace qm::os::linux_shell
