#include "os/linux/desktop_opener_linux.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <QUrl>
#include <cstdlib>

#include "os/linux/desktop_entry.h"
#include "lib/text_file.h"

namespace qm::os::linux_shell {

namespace fs = std::filesystem;

namespace {

const QString file_manager_service = QStringLiteral("org.freedesktop.FileManager1");

QUrl file_url(const fs::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }

// Where desktop entries lie, in the order the desktop looks: the user's data folder first.
std::vector<fs::path> application_dirs() {
    std::vector<fs::path> dirs;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && fs::path(data).is_absolute())
        dirs.push_back(fs::path(data) / "applications");
    else if (const char* home = std::getenv("HOME"); home && *home)
        dirs.push_back(fs::path(home) / ".local/share/applications");
    const char* system = std::getenv("XDG_DATA_DIRS");
    std::string_view rest = system && *system ? system : "/usr/local/share:/usr/share";
    while (!rest.empty()) {
        std::size_t end = rest.find(':');
        fs::path dir(std::string(rest.substr(0, end)));
        if (dir.is_absolute()) dirs.push_back(dir / "applications");
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return dirs;
}

// The desktop's default program for folders, as `xdg-mime` resolves it, when it is a file manager.
// A desktop without one often sends folders on to the web browser; those are never used.
std::optional<std::string> folder_handler_exec() {
    QProcess query;
    query.start(QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("inode/directory")});
    if (!query.waitForFinished(5000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) {
        query.kill();
        return std::nullopt;
    }
    const std::string id = QString::fromUtf8(query.readAllStandardOutput()).trimmed().toStdString();
    if (id.empty() || id.find('/') != std::string::npos || !id.ends_with(".desktop")) return std::nullopt;
    for (const auto& dir : application_dirs()) {
        auto entry = read_text_file(dir / id);
        if (!entry) continue;
        if (!is_file_manager_entry(*entry)) return std::nullopt;
        return key_file_value(*entry, "[Desktop Entry]", "Exec");
    }
    return std::nullopt;
}

// Starts the file manager the desktop names for folders on `folder`; false when there is none.
bool launch_folder_handler(const fs::path& folder) {
    auto exec = folder_handler_exec();
    if (!exec) return false;
    auto arguments =
        exec_arguments(*exec, folder.string(), file_url(folder).toString(QUrl::FullyEncoded).toStdString());
    if (!arguments) return false;
    QStringList rest;
    for (std::size_t i = 1; i < arguments->size(); ++i) rest << QString::fromStdString((*arguments)[i]);
    return QProcess::startDetached(QString::fromStdString(arguments->front()), rest);
}

bool file_manager_on_bus(QDBusConnection& bus) {
    if (!bus.isConnected()) return false;
    QDBusConnectionInterface* names = bus.interface();
    if (!names) return false;
    if (names->isServiceRegistered(file_manager_service).value()) return true;
    return names->activatableServiceNames().value().contains(file_manager_service);
}

// Asks the file manager over D-Bus; when it does not answer after all, the desktop's file manager
// for folders opens `fallback`.
void ask_file_manager(const QString& method, const QUrl& target, const fs::path& fallback) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        file_manager_service, QStringLiteral("/org/freedesktop/FileManager1"), file_manager_service, method);
    message << QStringList{target.toString(QUrl::FullyEncoded)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [fallback](QDBusPendingCallWatcher* done) {
        if (done->isError()) launch_folder_handler(fallback);
        done->deleteLater();
    });
}

// The watcher needs the UI thread's event loop; callers on worker threads (the diagnostics
// export) are not waited for, so their request is queued there.
void ask_on_ui_thread(const QString& method, const QUrl& target, const fs::path& fallback) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    if (QThread::currentThread() == app->thread()) {
        ask_file_manager(method, target, fallback);
        return;
    }
    QMetaObject::invokeMethod(
        app, [method, target, fallback] { ask_file_manager(method, target, fallback); }, Qt::QueuedConnection);
}

// The file manager's D-Bus interface where one serves it, else the desktop's file manager for
// folders on `folder`; nothing else.
Status show(const QString& method, const fs::path& target, const fs::path& folder) {
    if (!QCoreApplication::instance()) return fail("no_file_manager");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (file_manager_on_bus(bus)) {
        ask_on_ui_thread(method, file_url(target), folder);
        return {};
    }
    if (!launch_folder_handler(folder)) return fail("no_file_manager");
    return {};
}

}  // namespace

Status LinuxDesktopOpener::open_url(const std::string& url) {
    QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!parsed.isValid()) return fail("invalid url: " + url);
    if (!QDesktopServices::openUrl(parsed)) return fail("no application opens " + url);
    return {};
}

Status LinuxDesktopOpener::open_folder(const fs::path& folder) {
    return show(QStringLiteral("ShowFolders"), folder, folder);
}

Status LinuxDesktopOpener::reveal_file(const fs::path& file) {
    return show(QStringLiteral("ShowItems"), file, file.parent_path());
}

}  // namespace qm::os::linux_shell
