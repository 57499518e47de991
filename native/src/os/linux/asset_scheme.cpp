/*
 * Registers the page's private URL scheme and serves the page's files from Qt resources under
 * :/web on it. A request must be a GET to the page origin. Its decoded path is mapped by
 * asset_path_for, read from resources and labelled with the type from mime_type_for. index.html
 * gets the content-security-policy meta added on its first request and is then kept in m_index for
 * later ones.
 */
#include "os/linux/asset_scheme.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "manifest/page_assets.h"
#include "os/linux/page_origin.h"

namespace qm::os::linux_shell {

void register_page_scheme() {
    QWebEngineUrlScheme scheme(page_scheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // A secure context (media capture, crypto.subtle) with working storage, and fetch of its own files.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled |
                    QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

AssetSchemeHandler::AssetSchemeHandler(QByteArray csp, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), m_csp(std::move(csp)) {}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    // Any other method or origin is denied before the path is looked at.
    if (job->requestMethod() != "GET" || !is_page_origin(url)) return job->fail(QWebEngineUrlRequestJob::RequestDenied);
    auto path = asset_path_for(url.path(QUrl::FullyDecoded).toStdString());
    // A path that names no page asset ends as not found, without touching the resources.
    if (!path) return job->fail(QWebEngineUrlRequestJob::UrlNotFound);

    QByteArray body;
    // An empty m_index means the page has not been built yet, so it is read and built below.
    if (*path == "index.html" && !m_index.isEmpty()) {
        body = m_index;
    } else {
        QFile file(QStringLiteral(":/web/") + QString::fromStdString(*path));
        // A directory in the resources is not a file, so it also gives not found.
        if (!QFileInfo(file).isFile()) return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        if (!file.open(QIODevice::ReadOnly)) return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        body = file.readAll();
        if (*path == "index.html") {
            body = QByteArray::fromStdString(with_csp_meta(body.toStdString(), m_csp.toStdString()));
            m_index = body;
        }
    }
    // The buffer is parented to the job, so it is freed along with the job.
    auto* buffer = new QBuffer(job);
    buffer->setData(body);
    job->reply(QByteArray(mime_type_for(*path).data(), qsizetype(mime_type_for(*path).size())), buffer);
}

}  // namespace qm::os::linux_shell
