/*
 * Creates a folder chain with mkdir mode 0700, one part at a time, and treats an existing part as
 * success. It then checks that the final path is a directory and removes group and other bits when
 * the current user owns it.
 */
#include "lib/private_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qm {

namespace fs = std::filesystem;

std::error_code create_private_dirs(const fs::path& dir) {
    fs::path walked;
    // The umask can only narrow 0700, and tolerating EEXIST leaves parents that already exist as
    // they are.
    for (const auto& part : dir) {
        walked /= part;
        if (::mkdir(walked.c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::generic_category()};
    }
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0) return {errno, std::generic_category()};
    if (!S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::not_a_directory);
    // Folders made by earlier versions were open to everyone for reading.
    if (info.st_uid == ::geteuid() && (info.st_mode & 077) != 0 && ::chmod(dir.c_str(), info.st_mode & 0700) != 0)
        return {errno, std::generic_category()};
    return {};
}

}  // namespace qm
