#include "lib/os_error.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qm {

std::string os_error_text(int error_number) {
    char buffer[256];
    // The GNU strerror_r answers a pointer that may or may not be the buffer.
    const char* message = ::strerror_r(error_number, buffer, sizeof buffer);
    return fmt::format("{} (os error {})", message, error_number);
}

std::string os_error_text(const std::error_code& error) { return os_error_text(error.value()); }

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        bytes.remove_prefix(std::size_t(written));
    }
    return {};
}

}  // namespace qm
