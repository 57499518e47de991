#pragma once
// Downloads of the page's chat server files through the web engine: only those the program asked
// for are accepted, each saved under the name it reserved; every other download is refused.
#include <QObject>
#include <QUrl>
#include <deque>

#include "os/downloader.h"

class QWebEngineDownloadRequest;
class QWebEnginePage;
class QWebEngineProfile;

namespace qm::os::linux_shell {

class PageDownloads : public QObject, public Downloader {
    Q_OBJECT
public:
    PageDownloads(QWebEngineProfile& profile, QWebEnginePage& page);

    Status start(const std::string& url, const std::string& server, const std::filesystem::path& target,
                 std::function<void(const DownloadReport&)> report) override;

private:
    struct Pending {
        QUrl url;
        std::filesystem::path target;
        std::function<void(const DownloadReport&)> report;
    };
    void on_requested(QWebEngineDownloadRequest* request);
    void follow(QWebEngineDownloadRequest* request, std::function<void(const DownloadReport&)> report);

    QWebEnginePage& m_page;
    std::deque<Pending> m_pending;
};

}  // namespace qm::os::linux_shell
