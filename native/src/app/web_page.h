#pragma once
// The web view's page: stays on the embedded origin, opens no windows, grants media capture and
// clipboard writes to the embedded origin only, and asks its alert, confirm and file picks as the
// program.
#include <QWebEnginePage>

namespace qm::app {

// Microphone, camera and screen capture (the page's getDisplayMedia, with or without sound) for
// the embedded origin; nothing for any other origin, and no other feature.
bool grants_feature(const QUrl& origin, QWebEnginePage::Feature feature);

class WebPage : public QWebEnginePage {
    Q_OBJECT
public:
    WebPage(QWebEngineProfile* profile, QObject* parent = nullptr);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override;
    void javaScriptAlert(const QUrl& origin, const QString& text) override;
    bool javaScriptConfirm(const QUrl& origin, const QString& text) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& old_files,
                            const QStringList& accepted_types) override;

private:
    void decide_permission(const QUrl& origin, Feature feature);
    void allow_clipboard_for(const QUrl& url);
    QWidget* dialog_parent() const;
};

}  // namespace qm::app
