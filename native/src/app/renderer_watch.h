#pragma once
// Brings the page back when its renderer process dies: reloads it a few times a minute, then asks
// the user with a short native message (Reload or Quit). Each abnormal end is logged.
// The engine now and then starts the new renderer without the page's injected scripts; such a
// load is noticed and repeated with the scripts handed over again.
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>

#include "lib/app.h"
#include "shell/page_recovery.h"

class QMessageBox;

namespace qm::app {

class RendererWatch : public QObject {
    Q_OBJECT
public:
    // Lives as long as `page`, its parent.
    RendererWatch(QWebEnginePage& page, QUrl url, App& app);

private:
    void on_terminated(QWebEnginePage::RenderProcessTerminationStatus status, int exit_code);
    void reload();
    void check_interface();
    void on_interface_type(const QString& type);
    void ask_user();

    QWebEnginePage& m_page;
    QUrl m_url;
    App& m_app;
    RendererRestarts m_restarts;
    // Loads after a dead renderer that still have to show the page interface.
    int m_interface_checks = 0;
    QPointer<QMessageBox> m_box;
};

}  // namespace qm::app
