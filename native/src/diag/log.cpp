#include "diag/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "diag/log_line.h"
#include "lib/os_error.h"
#include "lib/private_dir.h"

namespace qm {

namespace {

// Under the log lock. Nothing stays open, so the line is with the system when this returns; every
// failure loses the line and nothing else.
void append_line(const std::filesystem::path& logs_dir, std::string_view line) {
    std::error_code error = create_private_dirs(logs_dir);
    if (error) return;
    const auto current = logs_dir / "quillmarch.log";
    const std::uintmax_t size = std::filesystem::file_size(current, error);
    if (!error && size > LOG_ROTATE_ABOVE) std::filesystem::rename(current, logs_dir / "quillmarch.old.log", error);
    // Owner-only: the log tells what the user did even with its secrets hidden.
    const int fd = ::open(current.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)write_all(fd, line);
    ::close(fd);
}

}  // namespace

void write_log_line(Diag& diag, std::string_view level, std::string_view message) {
    const std::string line = compose_log_line(utc_timestamp(), level, message);
    std::lock_guard lock(diag.log_lock);
    append_line(diag.logs_dir, line);
}

void log_warn(App& app, std::string_view message) { write_log_line(app.states.diag, "warn", message); }

}  // namespace qm
