/*
 * Recognises the web engine's own log lines and rewrites them as levelled log entries that keep
 * only the source file's name; any other line gives nothing. A separate check decides whether
 * engine output also goes to the terminal.
 */
#include "diag/engine_lines.h"

#include <algorithm>

namespace qm {

namespace {

std::string level_of(std::string_view severity) {
    // VERBOSE levels fall through to "info".
    if (severity == "ERROR" || severity == "FATAL") return "error";
    if (severity == "WARNING") return "warn";
    return "info";
}

}  // namespace

std::optional<EngineLine> parse_engine_line(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A trailing carriage return is dropped first; the header runs from '[' to the first "] ".
    if (line.size() < 2 || line.front() != '[') return std::nullopt;
    const auto close = line.find("] ");
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view head = line.substr(1, close - 1);
    // pid, thread, time, severity, then the source place (which may hold ':' itself).
    std::string_view fields[4];
    for (auto& field : fields) {
        const auto colon = head.find(':');
        if (colon == std::string_view::npos || colon == 0) return std::nullopt;
        field = head.substr(0, colon);
        head.remove_prefix(colon + 1);
    }
    auto digits = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // Only pid and thread must be all digits and the time must contain '/'; the severity must be
    // one of four names or start with VERBOSE, such as VERBOSE1.
    if (!digits(fields[0]) || !digits(fields[1]) || fields[2].find('/') == std::string_view::npos) return std::nullopt;
    std::string_view severity = fields[3];
    if (severity != "INFO" && severity != "WARNING" && severity != "ERROR" && severity != "FATAL" &&
        severity.rfind("VERBOSE", 0) != 0)
        return std::nullopt;
    // Chromium names its sources by a path from the build folder; the file's own name says enough.
    std::string_view place = head;
    if (const auto slash = place.rfind('/'); slash != std::string_view::npos) place.remove_prefix(slash + 1);
    EngineLine entry;
    entry.level = level_of(severity);
    entry.fatal = severity == "FATAL";
    // "[123:456:0301/090507.1:ERROR:../../a/b.cc(42)] boom" gives level "error" and "engine:
    // b.cc(42) boom".
    entry.text = "engine: " + std::string(place) + " " + std::string(line.substr(close + 2));
    return entry;
}

bool engine_output_wanted(const std::vector<std::string>& args, const char* variable) {
    if (std::find(args.begin(), args.end(), "--verbose") != args.end()) return true;
    return variable != nullptr && *variable != '\0' && std::string_view(variable) != "0";
}

}  // namespace qm
