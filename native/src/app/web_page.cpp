/*
 * Implements the page's overrides and its signal handlers, most of which check the URL or origin
 * Qt passes in with is_page_origin: navigation, permission answers, clipboard access, alerts and
 * confirms. File picks go straight to the picker with no origin check. Dialogs are parented to the
 * top-level window holding this page's view, looked up at each call. Console lines reach standard
 * error only in builds without NDEBUG.
 */
#include "app/web_page.h"

#include <QWebEngineSettings>
#include <QWebEngineView>
#include <cstdio>

#include "app/page_dialogs.h"
#include "app/page_files.h"
#include "os/linux/page_origin.h"

namespace qm::app {

using os::linux_shell::is_page_origin;

WebPage::WebPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
    // Each permission request is answered at once by decide_permission, so none is left pending.
    connect(this, &QWebEnginePage::featurePermissionRequested, this, &WebPage::decide_permission);
    // Qt asks again through this signal when createWindow gives nothing; refusing twice is harmless.
    connect(this, &QWebEnginePage::newWindowRequested, this, [](QWebEngineNewWindowRequest&) {});
    // The clipboard setting is recomputed on every URL change, so it follows the page as it
    // navigates.
    connect(this, &QWebEnginePage::urlChanged, this, &WebPage::allow_clipboard_for);
}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) {
    // The page never leaves its origin and holds no frames of its own.
    return is_main_frame && is_page_origin(url);
}

// Returning null gives Qt no page, so the requested window is not opened.
QWebEnginePage* WebPage::createWindow(WebWindowType) { return nullptr; }

bool grants_feature(const QUrl& origin, QWebEnginePage::Feature feature) {
    using P = QWebEnginePage;
    bool capture = feature == P::MediaAudioCapture || feature == P::MediaVideoCapture ||
                   feature == P::MediaAudioVideoCapture || feature == P::DesktopVideoCapture ||
                   feature == P::DesktopAudioVideoCapture;
    // Example: a camera request from the embedded origin is granted; a notifications request from
    // it, or a camera request from any other origin, is denied.
    return capture && is_page_origin(origin);
}

void WebPage::decide_permission(const QUrl& origin, Feature feature) {
    setFeaturePermission(origin, feature,
                         grants_feature(origin, feature) ? PermissionGrantedByUser : PermissionDeniedByUser);
}

// The page's copy buttons write the clipboard; reading it stays refused (no JavascriptCanPaste).
void WebPage::allow_clipboard_for(const QUrl& url) {
    settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, is_page_origin(url));
}

QWidget* WebPage::dialog_parent() const {
    QWidget* view = QWebEngineView::forPage(this);
    // Null when no view shows this page yet; the dialog helpers are then passed null as parent.
    return view ? view->window() : nullptr;
}

void WebPage::javaScriptAlert(const QUrl& origin, const QString& text) {
    // Alerts from other origins are dropped without showing anything.
    if (is_page_origin(origin)) show_page_alert(dialog_parent(), text);
}

bool WebPage::javaScriptConfirm(const QUrl& origin, const QString& text) {
    // Other origins get false without any dialog being shown.
    return is_page_origin(origin) && ask_page_confirm(dialog_parent(), text);
}

QStringList WebPage::chooseFiles(FileSelectionMode mode, const QStringList& old_files,
                                 const QStringList& accepted_types) {
    // Only the open-multiple mode allows several picks; every other mode is passed as single.
    return choose_page_files(dialog_parent(), mode == FileSelectOpenMultiple, old_files, accepted_types);
}

void WebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                       const QString& source) {
#ifndef NDEBUG
    // The level is printed as its numeric enum value.
    std::fprintf(stderr, "page %d %s:%d: %s\n", int(level), qPrintable(source), line, qPrintable(message));
#else
    (void)level, (void)message, (void)line, (void)source;
#endif
}

}  // namespace qm::app
