#include "os/linux/qt_taskbar_badge.h"

#include <QApplication>
#include <QMetaObject>
#include <bit>

#include "os/linux/x11_urgency.h"

namespace qm::os::linux_shell {

static_assert(std::endian::native == std::endian::little, "the badge pixels are laid out for a little-endian machine");

Result<WindowHandle> QtTaskbarBadge::window_handle() {
    if (!m_window) return fail("the main window is gone");
    const WId id = m_window->winId();
    if (!id) return fail("the main window has no native window");
    return WindowHandle(id);
}

Status QtTaskbarBadge::post(std::function<void()> task) {
    if (!m_window || !QCoreApplication::instance()) return fail("the UI thread is not running");
    // Tied to the window: a task still queued when the window goes is dropped.
    if (!QMetaObject::invokeMethod(m_window.data(), std::move(task), Qt::QueuedConnection))
        return fail("the task could not be posted to the UI thread");
    return {};
}

Status QtTaskbarBadge::set_overlay(WindowHandle window, std::optional<BadgeIconPixels> icon, std::string_view label) {
    Overlay overlay;
    if (icon) {
        // Blue, green, red, alpha in memory is the premultiplied ARGB32 layout of a little-endian
        // machine; copy() detaches the image from the caller's buffer.
        QImage image(icon->data(), BADGE_ICON_SIZE, BADGE_ICON_SIZE, BADGE_ICON_SIZE * 4,
                     QImage::Format_ARGB32_Premultiplied);
        overlay.icon = image.copy();
        if (overlay.icon.isNull()) return fail("icon");
        overlay.shown = true;
        overlay.label = std::string(label);
    }
    m_overlay = std::move(overlay);
    if (set_x11_urgency(window, m_overlay.shown)) return {};
    // Other platforms have no hint to clear; they get the toolkit's request for attention.
    if (m_overlay.shown && m_window) QApplication::alert(m_window.data());
    return {};
}

}  // namespace qm::os::linux_shell
