#include "diag/log_line.h"

#include <cstdint>

#include "diag/log.h"

namespace qm {

namespace {

constexpr std::string_view LINE_FEED_MARK = " \u23CE ";
constexpr std::string_view REPLACEMENT_CHARACTER = "\uFFFD";

// Byte length of the valid UTF-8 character at `at`, or 0 when the bytes there are not one.
std::size_t utf8_char_length(std::string_view text, std::size_t at) {
    const auto lead = std::uint8_t(text[at]);
    if (lead < 0x80) return 1;
    std::size_t length;
    std::uint32_t cp;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = std::uint8_t(text[at + k]);
        if ((next & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (next & 0x3F);
    }
    static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string_view log_level(std::string_view level) {
    if (level == "info" || level == "warn" || level == "error") return level;
    return "info";
}

std::string compose_log_line(std::string_view timestamp, std::string_view level, std::string_view message) {
    const std::string text = redact_secrets(message);
    std::string line;
    line.reserve(timestamp.size() + 8 + text.size() + 1);
    line.append(timestamp).append(" [").append(log_level(level)).append("] ");
    std::size_t kept = 0;
    for (std::size_t at = 0; at < text.size() && kept < LOG_TEXT_MAX_CHARS;) {
        const std::size_t length = utf8_char_length(text, at);
        if (length == 0) {
            line.append(REPLACEMENT_CHARACTER);
            ++at;
            ++kept;
            continue;
        }
        const char c = text[at];
        if (c == '\n') {
            line.append(LINE_FEED_MARK);
        } else if (c != '\r') {
            line.append(text, at, length);
        }
        if (c != '\r') ++kept;
        at += length;
    }
    line.push_back('\n');
    return line;
}

}  // namespace qm
