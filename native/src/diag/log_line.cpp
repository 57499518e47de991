/*
 * Builds one log line: the message is redacted, the level checked, then the text is walked one
 * UTF-8 character at a time and kept up to LOG_TEXT_MAX_CHARS, with invalid bytes and terminal
 * controls turned into U+FFFD.
 */
#include "diag/log_line.h"

#include <cstdint>

#include "diag/log.h"
#include "lib/text.h"

namespace qm {

namespace {

constexpr std::string_view LINE_FEED_MARK = " \u23CE ";
constexpr std::string_view REPLACEMENT_CHARACTER = "\uFFFD";

}  // namespace

std::string_view log_level(std::string_view level) {
    if (level == "info" || level == "warn" || level == "error") return level;
    return "info";
}

std::string compose_log_line(std::string_view timestamp, std::string_view level, std::string_view message) {
    const std::string text = redact_secrets(message);
    std::string line;
    // The reserve is only a size hint; replacement marks are longer than the bytes they stand for,
    // so the line may still grow past it.
    line.reserve(timestamp.size() + 8 + text.size() + 1);
    line.append(timestamp).append(" [").append(log_level(level)).append("] ");
    std::size_t kept = 0;
    for (std::size_t at = 0; at < text.size() && kept < LOG_TEXT_MAX_CHARS;) {
        const std::size_t length = utf8_char_length(text, at);
        // Each invalid byte advances one byte and counts as one kept character, so two stray bytes
        // give two U+FFFD.
        if (length == 0) {
            line.append(REPLACEMENT_CHARACTER);
            ++at;
            ++kept;
            continue;
        }
        const char c = text[at];
        if (c == '\n') {
            line.append(LINE_FEED_MARK);
        } else if (is_terminal_control(std::string_view(text).substr(at, length))) {
            // Escape sequences would act on the terminal of whoever reads the log or the report.
            line.append(REPLACEMENT_CHARACTER);
        } else if (c != '\r') {
            line.append(text, at, length);
        }
        // Carriage returns are dropped and not counted toward the cap, while a line feed counts as
        // one character although its mark is three.
        if (c != '\r') ++kept;
        at += length;
    }
    line.push_back('\n');
    return line;
}

}  // namespace qm
