#pragma once
// Serves the embedded page's files (Qt resources under :/web) on the page's private scheme.
#include <QByteArray>
#include <QWebEngineUrlSchemeHandler>

namespace qm::os::linux_shell {

// Registers the scheme with the engine; must run before the QApplication exists.
void register_page_scheme();

class AssetSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    AssetSchemeHandler(QByteArray csp, QObject* parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    QByteArray m_csp;
    QByteArray m_index;  // index.html with the policy, built on first request
};

}  // namespace qm::os::linux_shell
