/*
 * Watches one web page for its renderer process ending abnormally and brings the page back. A
 * death within the restart allowance arms m_interface_checks and reloads the URL. Each following
 * loadFinished asks the page whether window.qmShell is an object. When it is missing, the page's
 * scripts are handed over again and the page is reloaded. When the allowance or the checks run
 * out, one non-blocking message box offers Reload or Quit.
 */
#include "app/renderer_watch.h"

#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include "app/page_dialogs.h"
#include "diag/log.h"
#include "shell/window_control.h"

namespace qm::app {

namespace {

// Loads after one renderer death that may lack the page interface before the user is asked.
constexpr int interface_attempts = 3;
constexpr char page_interface_missing_text[] =
    "page interface missing after a renderer restart; loading the page again";

const char* termination_name(QWebEnginePage::RenderProcessTerminationStatus status) {
    switch (status) {
        case QWebEnginePage::CrashedTerminationStatus:
            return "crashed";
        case QWebEnginePage::KilledTerminationStatus:
            return "killed";
        default:
            return "abnormal exit";
    }
}

}  // namespace

RendererWatch::RendererWatch(QWebEnginePage& page, QUrl url, App& app)
    : QObject(&page), m_page(page), m_url(std::move(url)), m_app(app) {
    connect(&page, &QWebEnginePage::renderProcessTerminated, this, &RendererWatch::on_terminated);
    connect(&page, &QWebEnginePage::loadFinished, this, &RendererWatch::check_interface);
}

void RendererWatch::on_terminated(QWebEnginePage::RenderProcessTerminationStatus status, int exit_code) {
    if (status == QWebEnginePage::NormalTerminationStatus) return;
    // allow() is asked with the current time. When it refuses, the user is asked instead of the
    // page being reloaded.
    bool reloading = m_restarts.allow(RendererRestarts::Clock::now());
    log_warn(m_app, renderer_gone_text(termination_name(status), exit_code, reloading));
    if (!reloading) return ask_user();
    // Armed before the reload so that the loadFinished that follows is checked.
    m_interface_checks = interface_attempts;
    // Not from inside the engine's own notification.
    QTimer::singleShot(0, this, &RendererWatch::reload);
}

void RendererWatch::reload() { m_page.load(m_url); }

void RendererWatch::check_interface() {
    // Zero means no check is pending, so ordinary loads are never probed.
    if (m_interface_checks == 0) return;
    m_page.runJavaScript(QStringLiteral("typeof window.qmShell"), QWebEngineScript::MainWorld,
                         [this](const QVariant& type) { on_interface_type(type.toString()); });
}

void RendererWatch::on_interface_type(const QString& type) {
    if (m_interface_checks == 0) return;
    if (type == QStringLiteral("object")) {
        m_interface_checks = 0;
        return;
    }
    // Worked count: after a death the count is 3. A first missing interface drops it to 2 and
    // reloads, a second drops it to 1 and reloads, and a third drops it to 0 and asks the user.
    // That makes at most two extra loads.
    if (--m_interface_checks == 0) return ask_user();
    log_warn(m_app, page_interface_missing_text);
    // The scripts are copied out, cleared and inserted again, so the whole collection is handed to
    // the engine anew before the next load.
    QList<QWebEngineScript> scripts = m_page.scripts().toList();
    m_page.scripts().clear();
    m_page.scripts().insert(scripts);
    reload();
}

void RendererWatch::ask_user() {
    // Only one box at a time: m_box is a QPointer and becomes null once the box, deleted on close,
    // is gone.
    if (m_box) return;
    QWidget* view = QWebEngineView::forPage(&m_page);
    PageLostTexts texts = page_lost_texts(program_language());
    m_box =
        new QMessageBox(QMessageBox::Warning, QApplication::applicationName(), QString::fromStdString(texts.message),
                        QMessageBox::NoButton, view ? view->window() : nullptr);
    m_box->setAttribute(Qt::WA_DeleteOnClose);
    make_program_dialog(*m_box);
    QPushButton* reload_button = m_box->addButton(QString::fromStdString(texts.reload), QMessageBox::AcceptRole);
    QPushButton* quit_button = m_box->addButton(QString::fromStdString(texts.quit), QMessageBox::DestructiveRole);
    m_box->setDefaultButton(reload_button);
    // Escape also means Reload, so dismissing the box never quits the program.
    m_box->setEscapeButton(reload_button);
    connect(m_box, &QMessageBox::buttonClicked, this, [this, quit_button](QAbstractButton* clicked) {
        if (clicked == quit_button) return quit_app(m_app);
        // The user asked for it: the page may again be brought back on its own.
        m_restarts.reset();
        m_interface_checks = interface_attempts;
        reload();
    });
    // open() returns at once. The user's choice arrives later through buttonClicked.
    m_box->open();
}

}  // namespace qm::app
