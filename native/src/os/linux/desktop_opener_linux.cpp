#include "os/linux/desktop_opener_linux.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QCoreApplication>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QStringList>
#include <QThread>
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

// The watcher and the fallback need the UI thread's event loop; callers on worker threads (the
// diagnostics export) are not waited for, so their request is queued there.
void ask_on_ui_thread(const QString& method, const QUrl& target, const QUrl& fallback) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    if (QThread::currentThread() == app->thread()) {
        ask_file_manager(method, target, fallback);
        return;
    }
    QMetaObject::invokeMethod(
        app, [method, target, fallback] { ask_file_manager(method, target, fallback); }, Qt::QueuedConnection);
}

}  // namespace

Status LinuxDesktopOpener::open_url(const std::string& url) {
    QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!parsed.isValid()) return fail("invalid url: " + url);
    if (!QDesktopServices::openUrl(parsed)) return fail("no application opens " + url);
    return {};
}

void LinuxDesktopOpener::open_folder(const std::filesystem::path& folder) {
    ask_on_ui_thread(QStringLiteral("ShowFolders"), file_url(folder), file_url(folder));
}

void LinuxDesktopOpener::reveal_file(const std::filesystem::path& file) {
    ask_on_ui_thread(QStringLiteral("ShowItems"), file_url(file), file_url(file.parent_path()));
}

}  // namespace qm::os::linux_shell
