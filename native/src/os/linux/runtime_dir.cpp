/*
 * Finds the per-user runtime folder: XDG_RUNTIME_DIR when it holds an absolute path, otherwise a
 * folder named after the effective user id in the temporary directory, created with mode 0700 if
 * absent. Either way, check_private must pass before the path is returned.
 */
#include "os/linux/runtime_dir.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qm::os {

namespace {

std::string os_error(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }

Status check_private(const std::filesystem::path& dir) {
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0)
        return fail(fmt::format("runtime folder {}: {}", dir.string(), os_error(errno)));
    // lstat, so a symbolic link is refused rather than followed; any group or other permission bit
    // fails the check.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        return fail(fmt::format("runtime folder {} is not a private folder of this user", dir.string()));
    return {};
}

}  // namespace

Result<std::filesystem::path> user_runtime_dir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative or empty value is ignored, and the fallback is used.
    if (runtime && *runtime == '/') {
        std::filesystem::path dir(runtime);
        QM_TRY_VOID(check_private(dir));
        return dir;
    }
    std::error_code ec;
    std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    std::filesystem::path dir = temp / fmt::format("quillmarch-runtime-{}", ::geteuid());
    // An existing entry, which anyone could have made in a shared temporary folder, is taken only
    // when it is already our own private directory.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(fmt::format("runtime folder {}: {}", dir.string(), os_error(errno)));
    QM_TRY_VOID(check_private(dir));
    return dir;
}

}  // namespace qm::os
