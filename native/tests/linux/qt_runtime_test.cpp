// The programs run on the Qt runtime they were configured for, and take nothing of another Qt.
#include "os/linux/qt_runtime.h"

#include <gtest/gtest.h>
#include <link.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qt_app.h"

namespace {

using namespace qm::os::linux_shell;

std::vector<std::string> loaded_libraries() {
    std::vector<std::string> paths;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            if (info->dlpi_name && *info->dlpi_name)
                static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
            return 0;
        },
        &paths);
    return paths;
}

TEST(QtRuntime, RootOfTheCoreLibrary) {
    EXPECT_EQ(qt_runtime_root_of("/opt/q/build/native/../qt-runtime/lib/libQt6Core.so.6"), "/opt/q/build/qt-runtime");
    EXPECT_EQ(qt_runtime_root_of("/usr/lib/x86_64-linux-gnu/libQt6Core.so.6"), "/usr/lib");
    EXPECT_EQ(qt_runtime_root_of(""), "");
    EXPECT_FALSE(is_bundled_qt_runtime("/usr/lib"));
    EXPECT_FALSE(is_bundled_qt_runtime(""));
}

#ifdef QM_QT_RUNTIME
// Found through the run path alone: the tests set no library path. Plugins that the environment
// names for the system's Qt stay out.
TEST(QtRuntime, RunsOnThePinnedRuntimeOnly) {
    ::setenv("QT_PLUGIN_PATH", "/usr/lib/x86_64-linux-gnu/qt6/plugins", 1);
    qm::test::ensure_qt_app();
    const std::filesystem::path expected = std::filesystem::canonical(QM_QT_RUNTIME);
    const QString root = qt_runtime_root_of(loaded_qt_core_library());
    ASSERT_FALSE(root.isEmpty());
    EXPECT_EQ(std::filesystem::canonical(root.toStdString()), expected);
    EXPECT_TRUE(is_bundled_qt_runtime(root));
    EXPECT_NE(std::string(qVersion()), std::string(QT_VERSION_STR)) << "still on the Qt of the headers";
    EXPECT_EQ(QCoreApplication::libraryPaths().first(), root + "/plugins");
    EXPECT_FALSE(QCoreApplication::libraryPaths().contains(QStringLiteral("/usr/lib/x86_64-linux-gnu/qt6/plugins")));
    // The display's platform plugin and every Qt library come from the runtime.
    EXPECT_EQ(QGuiApplication::platformName(), "xcb");
    bool platform_plugin = false;
    for (const auto& path : loaded_libraries()) {
        const std::string name = std::filesystem::path(path).filename().string();
        if (!name.starts_with("libQt6") && name != "libqxcb.so") continue;
        platform_plugin = platform_plugin || name == "libqxcb.so";
        std::error_code ec;
        const auto real = std::filesystem::canonical(path, ec);
        EXPECT_TRUE(!ec && real.string().starts_with(expected.string() + "/")) << path;
    }
    EXPECT_TRUE(platform_plugin);
}
#endif

}  // namespace
