/*
 * A Qt widget hosts the web view, turns Qt window events into WindowEvent calls to one handler,
 * and mirrors the visible and minimized states into atomics. QtMainWindow adapts that widget to
 * MainWindow. On the UI thread it asks the widget; on any other thread it reads the mirror or
 * answers nullopt. Sizes and positions are converted between physical pixels and Qt's
 * device-independent ones with the device pixel ratio.
 */
#include "os/linux/main_window_widget.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <cmath>

namespace qm::os::linux_shell {

// Frameless unless the record asks for decorations.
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
    // Centres on the primary screen's available area, using the size just set by resize. With no
    // primary screen, the window stays where the platform puts it.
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
    // With no explicit theme, the palette decides: a window colour lightness under 128 (out of
    // 255) means "dark".
    return palette().color(QPalette::Window).lightness() < 128 ? QStringLiteral("dark") : QStringLiteral("light");
}

// With no handler, every event counts as accepted, so a close goes ahead.
bool MainWindowWidget::deliver(WindowEvent event) { return m_on_event ? m_on_event(event) : true; }

void MainWindowWidget::mirror_state() {
    m_mirror->visible.store(isVisible());
    m_mirror->minimized.store(isMinimized());
}

void MainWindowWidget::closeEvent(QCloseEvent* event) {
    // A handler answering false vetoes the close, and the window stays open.
    if (!deliver(WindowEvent::close_requested)) {
        event->ignore();
        return;
    }
    event->accept();
    // The main window is the only window: once it really closes, the program ends.
    QCoreApplication::exit(0);
}

void MainWindowWidget::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    deliver(WindowEvent::moved);
}

void MainWindowWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    deliver(WindowEvent::resized);
}

void MainWindowWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    mirror_state();
    // Minimising and maximising change the window's size as the desktop sees it.
    deliver(WindowEvent::resized);
}

void MainWindowWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    mirror_state();
}

void MainWindowWidget::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    mirror_state();
}

bool QtMainWindow::on_ui_thread() const { return QThread::currentThread() == m_ui_thread; }

void QtMainWindow::show() { m_widget.show(); }

void QtMainWindow::hide() { m_widget.hide(); }

void QtMainWindow::unminimize() {
    // Clears only the minimized bit, so a maximized window comes back maximized.
    if (m_widget.isMinimized()) m_widget.setWindowState(m_widget.windowState() & ~Qt::WindowMinimized);
}

void QtMainWindow::set_focus() {
    m_widget.raise();
    m_widget.activateWindow();
}

// Off the UI thread only the mirror is read, never the widget.
bool QtMainWindow::is_visible() const { return on_ui_thread() ? m_widget.isVisible() : m_mirror->visible.load(); }

std::optional<bool> QtMainWindow::is_minimized() const {
    return on_ui_thread() ? m_widget.isMinimized() : m_mirror->minimized.load();
}

std::optional<bool> QtMainWindow::is_maximized() const {
    // Maximized is not mirrored, so other threads get nullopt.
    if (!on_ui_thread()) return std::nullopt;
    return m_widget.isMaximized();
}

std::optional<Point> QtMainWindow::outer_position() const {
    if (!on_ui_thread()) return std::nullopt;
    // With a scale of 2, a position of (100, 50) is reported as (200, 100).
    qreal scale = m_widget.devicePixelRatioF();
    QPoint pos = m_widget.pos();
    return Point{std::int32_t(std::lround(pos.x() * scale)), std::int32_t(std::lround(pos.y() * scale))};
}

std::optional<Size> QtMainWindow::outer_size() const {
    if (!on_ui_thread()) return std::nullopt;
    qreal scale = m_widget.devicePixelRatioF();
    // The frame geometry includes the desktop's frame, which size() leaves out.
    QSize size = m_widget.frameGeometry().size();
    if (size.width() < 0 || size.height() < 0) return std::nullopt;
    return Size{std::uint32_t(std::lround(size.width() * scale)), std::uint32_t(std::lround(size.height() * scale))};
}

Result<std::vector<MonitorRect>> QtMainWindow::monitors() const {
    std::vector<MonitorRect> out;
    for (QScreen* screen : QGuiApplication::screens()) {
        // Qt places screens in device-independent pixels; the record is in physical ones.
        qreal scale = screen->devicePixelRatio();
        QRect g = screen->geometry();
        out.push_back({std::int32_t(std::lround(g.x() * scale)), std::int32_t(std::lround(g.y() * scale)),
                       std::int32_t(std::lround(g.width() * scale)), std::int32_t(std::lround(g.height() * scale))});
    }
    return out;
}

Status QtMainWindow::set_size(Size size) {
    qreal scale = m_widget.devicePixelRatioF();
    // The inverse of outer_size: 1600 physical pixels at a ratio of 2.0 become 800 logical ones.
    m_widget.resize(int(std::lround(size.width / scale)), int(std::lround(size.height / scale)));
    return {};
}

Status QtMainWindow::set_position(Point point) {
    qreal scale = m_widget.devicePixelRatioF();
    m_widget.move(int(std::lround(point.x / scale)), int(std::lround(point.y / scale)));
    return {};
}

Status QtMainWindow::maximize() {
    m_widget.setWindowState(m_widget.windowState() | Qt::WindowMaximized);
    return {};
}

void QtMainWindow::set_event_handler(WindowEventHandler handler) { m_widget.set_event_handler(std::move(handler)); }

void QtMainWindow::exit_application(int code) { QCoreApplication::exit(code); }

void QtMainWindow::exit_application_after(int code, std::chrono::milliseconds delay) {
    // The single-shot timer runs in the application's event loop and exits only when the delay has
    // passed.
    QTimer::singleShot(delay, QCoreApplication::instance(), [code] { QCoreApplication::exit(code); });
}

}  // namespace qm::os::linux_shell
