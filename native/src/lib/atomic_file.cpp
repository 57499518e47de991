#include "lib/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "lib/os_error.h"

namespace qm {

namespace {

Status write_temp_file(const std::filesystem::path& temp, std::string_view bytes) {
    // No following of a planted link; fchmod because an older temporary file may have kept wider
    // rights through O_TRUNC.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(os_error_text(errno));
    Status status = ::fchmod(fd, 0600) == 0 ? Status{} : fail(os_error_text(errno));
    if (status) status = write_all(fd, bytes);
    // Without this the rename can reach the disk before the data, and a power cut leaves an empty
    // target.
    if (status && ::fsync(fd) != 0) status = fail(os_error_text(errno));
    if (::close(fd) != 0 && status && errno != EINTR) status = fail(os_error_text(errno));
    return status;
}

// Makes the rename itself durable. Some file systems refuse fsync on folders; the new content is
// in place by then, so that refusal is not the caller's failure.
void sync_folder(const std::filesystem::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::filesystem::path atomic_temp_path(const std::filesystem::path& target) {
    return std::filesystem::path(target).replace_extension("tmp");
}

Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
    const auto temp = atomic_temp_path(target);
    Status status = write_temp_file(temp, bytes);
    if (status && ::rename(temp.c_str(), target.c_str()) != 0) status = fail(os_error_text(errno));
    if (!status) {
        ::unlink(temp.c_str());
        return status;
    }
    sync_folder(target.parent_path());
    return {};
}

}  // namespace qm
