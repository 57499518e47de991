#include "os/linux/linux_installer_host.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/blake2b.h"

extern char** environ;

namespace qm::os {

namespace {

std::string os_error(std::string_view what, int error_number) {
    return fmt::format("{}: {} (os error {})", what, std::strerror(error_number), error_number);
}

Status write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(os_error("cannot write the installer", errno));
        }
        bytes = bytes.subspan(std::size_t(written));
    }
    return {};
}

// Copies the file into `fd` piece by piece; the digest of what was copied.
Result<InstallerDigest> copy_hashed(const std::filesystem::path& file, int fd) {
    const int source = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) return fail(os_error("cannot read the installer", errno));
    Blake2b512 hash;
    std::array<std::uint8_t, 1 << 16> buffer;
    Status copied;
    for (;;) {
        ssize_t got = ::read(source, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) copied = fail(os_error("cannot read the installer", errno));
        if (got <= 0) break;
        auto piece = std::span<const std::uint8_t>(buffer.data(), std::size_t(got));
        copied = write_all(fd, piece);
        if (!copied) break;
        hash.update(piece);
    }
    ::close(source);
    if (!copied) return fail(copied.error());
    return hash.finish();
}

// A sealed in-memory copy of the checked file: it can no longer grow, shrink or change, and it
// holds exactly the bytes whose digest was verified.
Result<int> sealed_copy(const InstallerFile& installer) {
    // Not close-on-exec: an installer that is a script is read by its interpreter through it.
    int fd = ::memfd_create("quillmarch-installer", MFD_ALLOW_SEALING);
    if (fd < 0) return fail(os_error("cannot hold the installer", errno));
    auto digest = copy_hashed(installer.path, fd);
    Status written;
    if (!digest)
        written = fail(digest.error());
    else if (*digest != installer.digest)
        written = fail("cannot start the installer: it changed after its check");
    else if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        written = fail(os_error("cannot seal the installer", errno));
    if (!written) {
        ::close(fd);
        return fail(written.error());
    }
    return fd;
}

}  // namespace

Status LinuxInstallerHost::start(const InstallerFile& installer, const std::vector<std::string>& args) {
    int fd = QM_TRY(sealed_copy(installer));
    // The child reports a failed exec through this pipe; a clean close means the installer runs.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        int error = errno;
        ::close(fd);
        return fail(os_error("cannot start the installer", error));
    }
    std::vector<char*> argv;
    std::string name = "quillmarch-setup";
    argv.push_back(name.data());
    std::vector<std::string> owned(args);
    for (auto& arg : owned) argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls from here on. A session of its own lets the installer
        // outlive this program; a second fork leaves it to init.
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild > 0) ::_exit(0);
        if (grandchild < 0) {
            int error = errno;
            [[maybe_unused]] auto ignored = ::write(report[1], &error, sizeof error);
            ::_exit(127);
        }
        int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) ::dup2(devnull, STDIN_FILENO);
        ::execveat(fd, "", argv.data(), environ, AT_EMPTY_PATH);
        int error = errno;
        [[maybe_unused]] auto ignored = ::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    int fork_error = errno;
    ::close(report[1]);
    ::close(fd);
    if (child < 0) {
        ::close(report[0]);
        return fail(os_error("cannot start the installer", fork_error));
    }
    int exec_error = 0;
    ssize_t got;
    do got = ::read(report[0], &exec_error, sizeof exec_error);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (got == sizeof exec_error) return fail(os_error("cannot start the installer", exec_error));
    return {};
}

void LinuxInstallerHost::end_program() {
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace qm::os
