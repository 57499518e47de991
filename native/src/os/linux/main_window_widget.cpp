#include "os/linux/main_window_widget.h"

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace qm::os::linux_shell {

MainWindowWidget::MainWindowWidget(const WindowRecord& record, QWebEngineView* view)
    : QWidget(nullptr, record.decorations ? Qt::Window : Qt::Window | Qt::FramelessWindowHint),
      m_view(view),
      m_label(QString::fromStdString(record.label)) {
    setWindowTitle(QString::fromStdString(record.title));
    setMinimumSize(int(record.min_width), int(record.min_height));
    resize(int(record.width), int(record.height));
    // File drops go to the page as HTML drag-and-drop events, not to the window.
    setAcceptDrops(record.file_drop);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view);
    if (record.center) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(0, 0), size());
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
}

QString MainWindowWidget::theme() const {
    if (!m_theme.isEmpty()) return m_theme;
    return palette().color(QPalette::Window).lightness() < 128 ? QStringLiteral("dark") : QStringLiteral("light");
}

void QtMainWindow::show() { m_widget.show(); }

void QtMainWindow::hide() { m_widget.hide(); }

void QtMainWindow::unminimize() {
    if (m_widget.isMinimized()) m_widget.setWindowState(m_widget.windowState() & ~Qt::WindowMinimized);
}

void QtMainWindow::set_focus() {
    m_widget.raise();
    m_widget.activateWindow();
}

bool QtMainWindow::is_visible() const { return m_widget.isVisible(); }

}  // namespace qm::os::linux_shell
