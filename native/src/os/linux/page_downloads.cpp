/*
 * Lets the program download files from its chat server through the page's web engine, and refuses
 * every other download. start checks that the address has the server's origin, queues a Pending
 * entry with the target and the report callback, then asks the page to download it. The profile's
 * downloadRequested signal reaches on_requested. It pairs the request with the oldest pending
 * entry for the same URL, points the request at the target, hooks up reports through follow and
 * then accepts it.
 */
#include "os/linux/page_downloads.h"

#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <algorithm>

namespace qm::os::linux_shell {

namespace {

// The engine's own reading of both addresses must name the same origin.
bool same_origin(const QUrl& url, const QUrl& server) {
    auto port = [](const QUrl& u) { return u.port(u.scheme() == QLatin1String("https") ? 443 : 80); };
    bool web = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    // An address carrying user info is refused even when its host and port match.
    return web && url.isValid() && server.isValid() && url.scheme() == server.scheme() && url.host() == server.host() &&
           port(url) == port(server) && url.userInfo().isEmpty();
}

DownloadReport report_of(const QWebEngineDownloadRequest& request) {
    DownloadReport report;
    // A negative received count is clamped to 0, and total stays unset while the size is unknown
    // (negative).
    report.done = std::uint64_t(std::max<qint64>(request.receivedBytes(), 0));
    if (request.totalBytes() >= 0) report.total = std::uint64_t(request.totalBytes());
    switch (request.state()) {
        case QWebEngineDownloadRequest::DownloadCompleted:
            report.phase = DownloadReport::Phase::finished;
            break;
        case QWebEngineDownloadRequest::DownloadCancelled:
        case QWebEngineDownloadRequest::DownloadInterrupted:
            report.phase = DownloadReport::Phase::failed;
            report.error = request.interruptReasonString().toStdString();
            break;
        default:
            break;
    }
    return report;
}

}  // namespace

// Parented to the page, so it is destroyed with the page; every download the profile requests
// reaches on_requested.
PageDownloads::PageDownloads(QWebEngineProfile& profile, QWebEnginePage& page) : QObject(&page), m_page(page) {
    connect(&profile, &QWebEngineProfile::downloadRequested, this, &PageDownloads::on_requested);
}

Status PageDownloads::start(const std::string& url, const std::string& server, const std::filesystem::path& target,
                            std::function<void(const DownloadReport&)> report) {
    QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    if (!same_origin(address, QUrl(QString::fromStdString(server), QUrl::StrictMode))) return fail("download_denied");
    m_pending.push_back(Pending{address, target, std::move(report)});
    m_page.download(address, QString::fromStdString(target.filename().string()));
    return {};
}

void PageDownloads::on_requested(QWebEngineDownloadRequest* request) {
    auto it = std::find_if(m_pending.begin(), m_pending.end(),
                           [request](const Pending& pending) { return pending.url == request->url(); });
    // Requests made by other pages of the shared profile are cancelled here too.
    if (request->page() != &m_page || it == m_pending.end()) {
        request->cancel();
        return;
    }
    Pending pending = std::move(*it);
    m_pending.erase(it);
    request->setDownloadDirectory(QString::fromStdString(pending.target.parent_path().string()));
    request->setDownloadFileName(QString::fromStdString(pending.target.filename().string()));
    follow(request, std::move(pending.report));
    request->accept();
}

void PageDownloads::follow(QWebEngineDownloadRequest* request, std::function<void(const DownloadReport&)> report) {
    // Reports only while the download is unfinished, so the final state is reported once, by the
    // isFinishedChanged handler.
    auto progress = [request, report] {
        if (!request->isFinished()) report(report_of(*request));
    };
    connect(request, &QWebEngineDownloadRequest::receivedBytesChanged, this, progress);
    // The profile owns the request and deletes it with its other downloads.
    connect(request, &QWebEngineDownloadRequest::isFinishedChanged, this, [request, report] {
        if (request->isFinished()) report(report_of(*request));
    });
}

}  // namespace qm::os::linux_shell
