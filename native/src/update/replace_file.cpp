/*
 * File helpers for the update code: errno as readable text, and a descriptor guard that closes on
 * scope exit. It has write and read loops that run until done, retrying on EINTR, and unique
 * temporary names. replace_file writes to a new temporary file, fsyncs, closes and renames it over
 * the target. Readers thus see either the old file or the whole new one.
 */
#include "update/replace_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace qm::update_io {

namespace fs = std::filesystem;

std::string os_error_text(int error_number) {
    return fmt::format("{} (os error {})", std::strerror(error_number), error_number);
}

namespace {

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // release hands the descriptor out so its close can be checked; the destructor then has
    // nothing to close.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

}  // namespace

Status write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        // write may store fewer bytes than asked; the rest goes out on the next pass.
        bytes = bytes.subspan(std::size_t(written));
    }
    return {};
}

// The stem keeps the "tmp" extension of the atomic writes, the process id and counter keep two
// writers apart.
fs::path temporary_name(const fs::path& target) {
    // The atomic counter gives each call in the process its own number, also across threads.
    static std::atomic<unsigned> counter{0};
    return target.parent_path() / fmt::format("{}.{}-{}.tmp", target.stem().string(), ::getpid(), counter.fetch_add(1));
}

Status replace_file(const fs::path& target, std::span<const std::uint8_t> bytes) {
    fs::path temporary = temporary_name(target);
    Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0) return fail(os_error_text(errno));
    auto written = write_all(fd.get(), bytes);
    if (written && ::fsync(fd.get()) != 0) written = fail(os_error_text(errno));
    if (written && ::close(fd.release()) != 0) written = fail(os_error_text(errno));
    if (written && ::rename(temporary.c_str(), target.c_str()) != 0) written = fail(os_error_text(errno));
    // On any failure the temporary file is removed, and the target stays as it was unless the
    // rename succeeded.
    if (!written) ::unlink(temporary.c_str());
    return written;
}

Result<std::vector<std::uint8_t>> read_whole_file(const fs::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return fail(os_error_text(errno));
    std::vector<std::uint8_t> out;
    std::uint8_t buffer[65536];
    while (true) {
        ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        if (got == 0) return out;
        // 64 KiB reads are appended until read returns 0 at the end of the file.
        out.insert(out.end(), buffer, buffer + got);
    }
}

}  // namespace qm::update_io
