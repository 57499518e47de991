#include "os/linux/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qm::os::linux_shell {

std::optional<std::string> read_text_file(const std::filesystem::path& file, std::size_t max_bytes) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char chunk[4096];
    bool failed = false;
    while (text.size() < max_bytes) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failed = true;
        if (got <= 0) break;
        text.append(chunk, std::size_t(got));
    }
    ::close(fd);
    if (failed) return std::nullopt;
    if (text.size() > max_bytes) text.resize(max_bytes);
    return text;
}

}  // namespace qm::os::linux_shell
