#include "os/linux/desktop_opener_linux.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>

namespace qm::os::linux_shell {

namespace {

QUrl file_url(const std::filesystem::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }

// Asks the file manager over D-Bus; when no file manager answers, `fallback` opens the folder.
void ask_file_manager(const QString& method, const QUrl& target, const QUrl& fallback) {
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                          QStringLiteral("/org/freedesktop/FileManager1"),
                                                          QStringLiteral("org.freedesktop.FileManager1"), method);
    message << QStringList{target.toString(QUrl::FullyEncoded)} << QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(fallback);
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [fallback](QDBusPendingCallWatcher* done) {
        if (done->isError()) QDesktopServices::openUrl(fallback);
        done->deleteLater();
    });
}

}  // namespace

Status LinuxDesktopOpener::open_url(const std::string& url) {
    QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!parsed.isValid()) return fail("invalid url: " + url);
    if (!QDesktopServices::openUrl(parsed)) return fail("no application opens " + url);
    return {};
}

void LinuxDesktopOpener::open_folder(const std::filesystem::path& folder) {
    ask_file_manager(QStringLiteral("ShowFolders"), file_url(folder), file_url(folder));
}

void LinuxDesktopOpener::reveal_file(const std::filesystem::path& file) {
    ask_file_manager(QStringLiteral("ShowItems"), file_url(file), file_url(file.parent_path()));
}

}  // namespace qm::os::linux_shell
