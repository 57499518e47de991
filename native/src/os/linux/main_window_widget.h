#pragma once
// The main window "main": frameless (the page draws its caption), hosting the web view.
#include <QString>
#include <QWidget>
#include <functional>

#include "manifest/manifest.h"
#include "os/main_window.h"

class QWebEngineView;

namespace qm::os::linux_shell {

class MainWindowWidget : public QWidget {
    Q_OBJECT
public:
    MainWindowWidget(const WindowRecord& record, QWebEngineView* view);

    QWebEngineView* view() const { return m_view; }
    const QString& label() const { return m_label; }
    // "light", "dark" or empty for the desktop's own.
    QString theme() const;
    void set_theme(const QString& theme) { m_theme = theme; }

private:
    QWebEngineView* m_view;
    QString m_label;
    QString m_theme;
};

// The program logic's view of the main window.
class QtMainWindow : public MainWindow {
public:
    explicit QtMainWindow(MainWindowWidget& widget) : m_widget(widget) {}
    void show() override;
    void hide() override;
    void unminimize() override;
    void set_focus() override;
    bool is_visible() const override;

private:
    MainWindowWidget& m_widget;
};

}  // namespace qm::os::linux_shell
