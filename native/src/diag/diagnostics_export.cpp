#include "diag/diagnostics_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "diag/log.h"
#include "lib/os_error.h"
#include "lib/text.h"

namespace qm {

namespace {

constexpr std::string_view LOG_SEPARATOR = "----- log -----\n";
constexpr std::string_view REPLACEMENT_CHARACTER = "\uFFFD";

// Appends the whole file; a file that cannot be opened adds nothing, a failed read keeps what came
// before it.
void append_file(const std::filesystem::path& file, std::string& buffer) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char chunk[65'536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        buffer.append(chunk, std::size_t(got));
    }
    ::close(fd);
}

// Invalid UTF-8 and the control characters a terminal acts on (escape sequences in old log lines
// or in the page's text) become U+FFFD; line breaks and tabs stay.
std::string printable_text(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = utf8_char_length(bytes, at);
        if (length == 0 || is_terminal_control(bytes.substr(at, length))) {
            text.append(REPLACEMENT_CHARACTER);
            at += length == 0 ? 1 : length;
        } else {
            text.append(bytes, at, length);
            at += length;
        }
    }
    return text;
}

}  // namespace

std::string compact_timestamp(std::string_view utc_timestamp) {
    std::string compact;
    for (char c : utc_timestamp) {
        if (c == ':' || c == '-') continue;
        compact.push_back(c == 'T' ? '-' : c);
    }
    if (!compact.empty() && compact.back() == 'Z') compact.pop_back();
    return compact;
}

std::string report_file_name(std::string_view utc_timestamp) {
    return "quillmarch-diagnose-" + compact_timestamp(utc_timestamp) + ".txt";
}

std::string_view cut_log_tail(std::string_view log) {
    if (log.size() <= LOG_TAIL_MAX_BYTES) return log;
    const std::string_view last = log.substr(log.size() - LOG_TAIL_MAX_BYTES);
    const std::size_t line_feed = last.find('\n');
    if (line_feed == std::string_view::npos) return log;
    return last.substr(line_feed + 1);
}

std::string read_log_tail(Diag& diag) {
    std::lock_guard lock(diag.log_lock);
    std::string buffer;
    append_file(diag.logs_dir / "quillmarch.old.log", buffer);
    append_file(diag.logs_dir / "quillmarch.log", buffer);
    return printable_text(cut_log_tail(buffer));
}

Result<std::filesystem::path> write_diagnostics_report(Diag& diag, const std::filesystem::path& folder,
                                                       std::string_view utc_timestamp, std::string_view report) {
    if (report.size() > REPORT_MAX_BYTES) return fail("too_large");
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return fail(os_error_text(error));

    const std::filesystem::path file = folder / report_file_name(utc_timestamp);
    // Replaces an earlier report of the same second, but never writes through a planted link. Owner-only:
    // the report holds the user's settings and log.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(os_error_text(errno));

    std::string content = printable_text(redact_secrets(report));
    content.append("\n\n").append(LOG_SEPARATOR).append(read_log_tail(diag));
    Status written = write_all(fd, content);
    // A failed close can be the first sign that the data did not reach the disk.
    // (EINTR still closes the descriptor on Linux and says nothing about the data.)
    const int closed = ::close(fd);
    const int close_error = closed != 0 ? errno : 0;
    if (written && (close_error == 0 || close_error == EINTR)) return file;
    // An empty or cut report (a full disk) would pass for a real one: it goes.
    ::unlink(file.c_str());
    if (!written) return fail(std::move(written).error());
    return fail(os_error_text(close_error));
}

}  // namespace qm
