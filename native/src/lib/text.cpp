/*
 * Byte-level UTF-8 helpers for checking, cutting and cleaning text before it is shown or logged.
 * utf8_char_length decodes one character and rejects anything malformed. is_valid_utf8 and
 * close_direction_controls walk a text with it; the latter classifies each position with
 * direction_at and keeps a stack of open controls to choose the closers it appends. The other
 * functions work byte by byte without decoding.
 */
#include "lib/text.h"

#include <algorithm>
#include <cstdint>

namespace qm {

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
    // A lead byte whose continuation bytes would run past the end counts as no character.
    if (at + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = std::uint8_t(text[at + k]);
        if ((next & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid text.
    static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // C0 80 decodes to 0, below the two-byte minimum 0x80, so it is rejected; ED A0 80 decodes to
    // 0xD800, a surrogate.
    if (cp < smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8_char_length(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

bool is_terminal_control(std::string_view ch) {
    if (ch.size() == 1) {
        const auto c = std::uint8_t(ch[0]);
        return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
    }
    // Only C2 80 to C2 9F, the C1 controls, count among multi-byte characters.
    return ch.size() == 2 && std::uint8_t(ch[0]) == 0xC2 && std::uint8_t(ch[1]) < 0xA0;
}

std::string_view cut_utf8(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    // Backs off over continuation bytes from the first byte that would be dropped: "aé" (61 C3 A9)
    // cut at 2 sees A9, backs to 1 and keeps "a".
    std::size_t end = max_bytes;
    while (end > 0 && (std::uint8_t(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

namespace {

// Direction controls and paragraph ends as their UTF-8 bytes.
enum class Direction { none, open_embedding, close_embedding, open_isolate, close_isolate, paragraph_end };

Direction direction_at(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    // Callers pass only `at` below the size, so byte(0) is in range; the size checks guard the
    // later bytes. LF, CR and 1C to 1E end a paragraph.
    if (byte(0) == '\n' || byte(0) == '\r' || (byte(0) >= 0x1C && byte(0) <= 0x1E)) return Direction::paragraph_end;
    if (text.size() - at >= 2 && byte(0) == 0xC2 && byte(1) == 0x85) return Direction::paragraph_end;
    if (text.size() - at < 3 || byte(0) != 0xE2) return Direction::none;
    if (byte(1) == 0x80) {
        if (byte(2) == 0xA9) return Direction::paragraph_end;  // U+2029
        if (byte(2) == 0xAC) return Direction::close_embedding;
        if (byte(2) >= 0xAA && byte(2) <= 0xAE) return Direction::open_embedding;
    } else if (byte(1) == 0x81) {
        if (byte(2) == 0xA9) return Direction::close_isolate;
        if (byte(2) >= 0xA6 && byte(2) <= 0xA8) return Direction::open_isolate;
    }
    return Direction::none;
}

}  // namespace

std::string close_direction_controls(std::string_view text) {
    // What is open, innermost last: true for an isolate. A closer that matches nothing is inert.
    std::string open;
    // A malformed byte is stepped over alone so the walk never stalls; a valid character is
    // skipped whole so its inner bytes are never read as controls.
    for (std::size_t at = 0; at < text.size(); at += std::max<std::size_t>(1, utf8_char_length(text, at))) {
        switch (direction_at(text, at)) {
            case Direction::open_embedding:
                open += 'e';
                break;
            case Direction::open_isolate:
                open += 'i';
                break;
            case Direction::close_embedding:
                if (!open.empty() && open.back() == 'e') open.pop_back();
                break;
            case Direction::close_isolate:
                // Ends the innermost isolate and every embedding opened inside it.
                if (auto isolate = open.rfind('i'); isolate != std::string::npos) open.erase(isolate);
                break;
            case Direction::paragraph_end:
                open.clear();
                break;
            case Direction::none:
                break;
        }
    }
    std::string out(text);
    // Closers go innermost first: with "ei" open, U+2069 comes before U+202C. Overrides fall in
    // the embedding range and are closed the same way.
    for (auto it = open.rbegin(); it != open.rend(); ++it) out += *it == 'i' ? "\u2069" : "\u202C";
    return out;
}

std::string one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto c = std::uint8_t(text[at]);
        // A C2 followed by 80 to 9F is one C1 control and becomes a single blank; a C2 before any
        // other byte is kept.
        if (c < 0x20 || c == 0x7F) {
            out += ' ';
            ++at;
        } else if (c == 0xC2 && at + 1 < text.size() && std::uint8_t(text[at + 1]) < 0xA0 &&
                   std::uint8_t(text[at + 1]) >= 0x80) {
            out += ' ';
            at += 2;
        } else {
            out += text[at++];
        }
    }
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    // Bytes are taken as unsigned, so those of 0x80 and above pass through unchanged.
    std::ranges::transform(out, out.begin(),
                           [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : char(c); });
    return out;
}

}  // namespace qm
