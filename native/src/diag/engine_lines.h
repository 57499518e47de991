#pragma once
// What the web engine writes to standard error: its own log lines, which go to the profile's log
// and reach the terminal only when asked for.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

struct EngineLine {
    std::string level;  // "info", "warn" or "error"
    std::string text;
    bool fatal = false;
};

// A line of the engine's own logging, "[pid:tid:MMDD/HHMMSS.micro:LEVEL:file(line)] message", as a
// log entry "engine: file(line) message"; nothing for any other line.
std::optional<EngineLine> parse_engine_line(std::string_view line);

// Whether the engine's output goes to the terminal as well: `--verbose` on the command line, or
// QUILLMARCH_VERBOSE set to anything but "" or "0" (`variable` is null when unset).
bool engine_output_wanted(const std::vector<std::string>& args, const char* variable);

}  // namespace qm
