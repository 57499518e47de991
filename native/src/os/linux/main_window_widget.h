#pragma once
// The main window "main": frameless (the page draws its caption), hosting the web view.
#include <QString>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>

#include "manifest/manifest.h"
#include "os/main_window.h"

class QWebEngineView;

namespace qm::os::linux_shell {

// The window's state as other threads may read it, kept current by the widget's own events.
struct WindowStateMirror {
    std::atomic<bool> visible{false};
    std::atomic<bool> minimized{false};
};

class MainWindowWidget : public QWidget {
    Q_OBJECT
public:
    MainWindowWidget(const WindowRecord& record, QWebEngineView* view);

    QWebEngineView* view() const { return m_view; }
    const QString& label() const { return m_label; }
    // "light", "dark" or empty for the desktop's own.
    QString theme() const;
    void set_theme(const QString& theme) { m_theme = theme; }

    void set_event_handler(WindowEventHandler handler) { m_on_event = std::move(handler); }
    const std::shared_ptr<WindowStateMirror>& mirror() const { return m_mirror; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool deliver(WindowEvent event);
    void mirror_state();

    QWebEngineView* m_view;
    QString m_label;
    QString m_theme;
    WindowEventHandler m_on_event;
    std::shared_ptr<WindowStateMirror> m_mirror = std::make_shared<WindowStateMirror>();
};

// The program logic's view of the main window. Sizes and positions are physical pixels.
class QtMainWindow : public MainWindow {
public:
    explicit QtMainWindow(MainWindowWidget& widget)
        : m_widget(widget), m_mirror(widget.mirror()), m_ui_thread(widget.thread()) {}
    void show() override;
    void hide() override;
    void unminimize() override;
    void set_focus() override;
    bool is_visible() const override;
    std::optional<bool> is_minimized() const override;
    std::optional<bool> is_maximized() const override;
    std::optional<Point> outer_position() const override;
    std::optional<Size> outer_size() const override;
    Result<std::vector<MonitorRect>> monitors() const override;
    Status set_size(Size size) override;
    Status set_position(Point point) override;
    Status maximize() override;
    void set_event_handler(WindowEventHandler handler) override;
    void exit_application(int code) override;
    void exit_application_after(int code, std::chrono::milliseconds delay) override;

private:
    bool on_ui_thread() const;

    MainWindowWidget& m_widget;
    std::shared_ptr<WindowStateMirror> m_mirror;
    // Compared, never used: other threads read only the mirror, also after the widget is gone.
    const void* m_ui_thread;
};

}  // namespace qm::os::linux_shell
