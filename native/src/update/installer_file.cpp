/*
 * Streams an installer download into a new temporary file beside its final name, hashing each
 * piece with BLAKE2b-512 as it is written, and hashes an installer already on disk in 64 KiB
 * reads. A download is created, appended to, then finished with fsync and close, which yields its
 * path and digest. Only after that can it be kept by renaming. Until it is kept, the destructor
 * unlinks the temporary file.
 */
#include "update/installer_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "update/replace_file.h"

namespace qm {

namespace fs = std::filesystem;
using update_io::os_error_text;

Result<InstallerDownload> InstallerDownload::create(const fs::path& target) {
    fs::path path = update_io::temporary_name(target);
    // O_EXCL fails instead of opening an existing file, so two downloads never write into the same
    // temporary file; mode 0600 gives read and write to the owner only.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return fail(os_error_text(errno));
    return InstallerDownload(std::move(path), fd);
}

InstallerDownload::InstallerDownload(InstallerDownload&& other) noexcept
    : m_path(std::move(other.m_path)),
      m_fd(std::exchange(other.m_fd, -1)),
      m_size(other.m_size),
      m_hash(other.m_hash),
      m_kept(std::exchange(other.m_kept, true)) {}

InstallerDownload::~InstallerDownload() {
    if (m_fd >= 0) ::close(m_fd);
    if (!m_kept) ::unlink(m_path.c_str());
}

Status InstallerDownload::append(std::string_view piece) {
    if (m_fd < 0) return fail(os_error_text(EBADF));
    auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
    QM_TRY_VOID(update_io::write_all(m_fd, bytes));
    m_hash.update(bytes);
    m_size += piece.size();
    return {};
}

Result<os::InstallerFile> InstallerDownload::finish() {
    if (m_fd < 0) return fail(os_error_text(EBADF));
    // m_fd becomes -1 before anything can fail, so the descriptor is closed at most once, later
    // append or finish calls get EBADF, and keep_as now accepts the file.
    const int fd = std::exchange(m_fd, -1);
    const bool synced = ::fsync(fd) == 0;
    // errno is saved before close can overwrite it; a close error other than EINTR is reported
    // first, a failed fsync second.
    const int sync_error = errno;
    if (::close(fd) != 0 && errno != EINTR) return fail(os_error_text(errno));
    if (!synced) return fail(os_error_text(sync_error));
    return os::InstallerFile{m_path, m_hash.finish()};
}

Status InstallerDownload::keep_as(const fs::path& target) {
    if (m_fd >= 0) return fail("the download is not finished");
    if (::rename(m_path.c_str(), target.c_str()) != 0) return fail(os_error_text(errno));
    m_path = target;
    m_kept = true;
    return {};
}

Result<os::InstallerFile> hash_installer_file(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(os_error_text(errno));
    Blake2b512 hash;
    std::array<std::uint8_t, 1 << 16> buffer;
    for (;;) {
        ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            return fail(os_error_text(error));
        }
        if (got == 0) break;
        hash.update(std::span(buffer.data(), std::size_t(got)));
    }
    ::close(fd);
    return os::InstallerFile{file, hash.finish()};
}

}  // namespace qm
