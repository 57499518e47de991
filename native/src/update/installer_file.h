#pragma once
// Installers on disk: a download streamed into a temporary file of its own and hashed as its
// pieces arrive, and the digest of an installer already stored. Nothing holds a whole installer
// in memory.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "lib/blake2b.h"
#include "lib/result.h"
#include "os/installer_host.h"

namespace qm {

class InstallerDownload {
public:
    // A new temporary file beside `target` (the name it may be kept as later); the folder must exist.
    static Result<InstallerDownload> create(const std::filesystem::path& target);

    InstallerDownload(InstallerDownload&& other) noexcept;
    InstallerDownload& operator=(InstallerDownload&&) = delete;
    // Removes the file unless it was kept.
    ~InstallerDownload();

    Status append(std::string_view piece);
    // Flushes and closes the file; its path and the digest of every piece appended.
    Result<os::InstallerFile> finish();
    std::uint64_t size() const { return m_size; }
    // Renames the finished file to `target`, replacing what was there; it stays from then on.
    Status keep_as(const std::filesystem::path& target);

private:
    InstallerDownload(std::filesystem::path path, int fd) : m_path(std::move(path)), m_fd(fd) {}

    std::filesystem::path m_path;
    int m_fd = -1;
    std::uint64_t m_size = 0;
    Blake2b512 m_hash;
    bool m_kept = false;
};

// The digest of an installer file, read piece by piece; the system's error text when it cannot be read.
Result<os::InstallerFile> hash_installer_file(const std::filesystem::path& file);

}  // namespace qm
