#include "lib/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace qm {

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

std::optional<std::vector<std::uint32_t>> list_process_ids(const std::filesystem::path& proc) {
    std::error_code error;
    std::filesystem::directory_iterator it(proc, error);
    if (error) return std::nullopt;
    std::vector<std::uint32_t> ids;
    // The error-code forms: the throwing ones would end the caller when the listing fails midway.
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().native();
        std::uint32_t id = 0;
        auto [end, failed] = std::from_chars(name.data(), name.data() + name.size(), id);
        if (failed == std::errc() && end == name.data() + name.size() && !name.empty()) ids.push_back(id);
    }
    return ids;
}

}  // namespace qm
