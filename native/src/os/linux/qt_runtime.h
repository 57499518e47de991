#pragma once
// The Qt runtime a program runs on. The pinned runtime (build/qt-runtime) is found through the
// program's run path; Qt then finds its helper process, resources and translations beside its core
// library by itself. Its plugins must come from its own folder only: a plugin built for another Qt
// (the system's, or one that QT_PLUGIN_PATH names) cannot load into it safely.
// Header only, so that the bare test and benchmark hosts share it without the Linux layer.
#include <dlfcn.h>
#include <link.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>

namespace qm::os::linux_shell {

// The folder that holds the runtime's lib, plugins and libexec folders, from the path of its core
// library; empty for an empty path.
inline QString qt_runtime_root_of(const QString& core_library) {
    if (core_library.isEmpty()) return {};
    QDir dir = QFileInfo(core_library).absoluteDir();
    return QDir::cleanPath(dir.absoluteFilePath(QStringLiteral("..")));
}

// The path the loader took Qt's core library from; empty when it cannot tell.
inline QString loaded_qt_core_library() {
    void* core = ::dlopen("libQt6Core.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!core) return {};
    link_map* map = nullptr;
    QString path;
    if (::dlinfo(core, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) path = QString::fromLocal8Bit(map->l_name);
    ::dlclose(core);
    return path;
}

// A runtime of its own, not the system's: it carries the web engine's helper process in libexec.
inline bool is_bundled_qt_runtime(const QString& root) {
    return !root.isEmpty() && QFileInfo(root + QStringLiteral("/libexec/QtWebEngineProcess")).isExecutable();
}

// Before the application object exists: on the bundled runtime, plugins load from its folder only.
// Answers the runtime's folder, or empty on the system's Qt.
inline QString use_qt_runtime_plugins() {
    const QString root = qt_runtime_root_of(loaded_qt_core_library());
    if (!is_bundled_qt_runtime(root)) return {};
    QCoreApplication::setLibraryPaths({root + QStringLiteral("/plugins")});
    return root;
}

}  // namespace qm::os::linux_shell
