/*
 * Builds the one line the hook relay writes to the listener. cut_at_char trims cwd, kind and
 * session to their byte caps without splitting a UTF-8 character, and append_string writes each
 * value as a quoted JSON string, so no field carries a raw line feed that would end the line
 * early.
 */
#include "pipe_message.h"

namespace qm::hook {

// Past the early return, text is longer than max_bytes, so text[max_bytes] is in range. Cutting
// "é" (C3 A9) to 1 byte: index 1 holds A9, end steps back to 0 and the result is empty.
std::string_view cut_at_char(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    std::size_t end = max_bytes;
    // Step back over continuation bytes so the cut lands before the character they belong to.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

namespace {

void append_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    // Bytes from 0x80 up are copied unchanged, so UTF-8 text passes through as it is.
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 0xF];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

}  // namespace

std::string build_pipe_message(std::string_view cli, const HookIn& in) {
    auto or_empty = [](const std::optional<std::string>& value) -> std::string_view {
        return value ? std::string_view(*value) : std::string_view();
    };
    // "sub" is true only for an agent_id that is present and not empty.
    bool sub = in.agent_id && !in.agent_id->empty();
    std::string line;
    line.reserve(96 + cli.size() + max_cwd_bytes);
    line += "{\"cli\":";
    append_string(line, cli);
    line += ",\"cwd\":";
    append_string(line, cut_at_char(or_empty(in.cwd), max_cwd_bytes));
    line += ",\"event\":";
    append_string(line, or_empty(in.hook_event_name));
    line += ",\"kind\":";
    append_string(line, cut_at_char(or_empty(in.notification_type), max_kind_bytes));
    line += ",\"session\":";
    append_string(line, cut_at_char(or_empty(in.session_id), max_session_bytes));
    line += sub ? ",\"sub\":true" : ",\"sub\":false";
    line += ",\"v\":1}\n";
    return line;
}

}  // namespace qm::hook
