#include "hook_input.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <set>
#include <vector>

namespace qm::hook {

namespace {

constexpr std::array<std::string_view, 5> member_names = {"hook_event_name", "session_id", "cwd", "agent_id",
                                                          "notification_type"};
constexpr std::size_t longest_member_name = 17;
// The message keeps at most 1024 bytes of a value and sends no event name over 64 bytes; more
// than this of a value is never needed, so a huge one costs no memory.
constexpr std::size_t kept_value_bytes = 2048;

// Validates the whole text as JSON while keeping only the five members: ignored values are checked
// and skipped, never stored, and nesting costs a bit per level. A general parser would keep every
// long token (and copies of it for its error text), many times the input's size.
class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text), m_offset_bits(std::bit_width(text.size())) {}

    std::optional<HookIn> read() {
        skip_blanks();
        bool ok = at('{') ? object() : at('[') && array();
        skip_blanks();
        if (!ok || m_at != m_text.size() || has_repeated_key()) return std::nullopt;
        return std::move(m_result);
    }

private:
    bool at(char c) const { return m_at < m_text.size() && m_text[m_at] == c; }
    bool take(char c) {
        if (!at(c)) return false;
        ++m_at;
        return true;
    }
    void skip_blanks() {
        while (m_at < m_text.size()) {
            char c = m_text[m_at];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
            ++m_at;
        }
    }

    bool object() {
        ++m_at;
        skip_blanks();
        if (take('}')) return true;
        do {
            skip_blanks();
            std::string name;
            std::size_t length = 0, offset = m_at;
            std::uint64_t hash = 0;
            if (!string(&name, longest_member_name + 1, &length, &hash)) return false;
            m_keys.push_back(key_entry(hash, offset));
            skip_blanks();
            if (!take(':')) return false;
            skip_blanks();
            auto known = std::find(member_names.begin(), member_names.end(), name);
            bool ok = length <= longest_member_name && known != member_names.end()
                          ? member(std::size_t(known - member_names.begin()))
                          : skip_value();
            if (!ok) return false;
            skip_blanks();
        } while (take(','));
        return take('}');
    }

    // Exactly the five members in their order.
    bool array() {
        ++m_at;
        for (std::size_t i = 0; i < member_names.size(); ++i) {
            skip_blanks();
            if (i > 0 && !take(',')) return false;
            skip_blanks();
            if (!member(i)) return false;
        }
        skip_blanks();
        return take(']');
    }

    // A member is a string or null (absent).
    bool member(std::size_t slot) {
        std::optional<std::string>& value = member_value(slot);
        if (at('n')) {
            value.reset();
            return literal("null");
        }
        value.emplace();
        std::size_t length = 0;
        return string(&*value, kept_value_bytes, &length, nullptr);
    }

    std::optional<std::string>& member_value(std::size_t slot) {
        switch (slot) {
            case 0:
                return m_result.hook_event_name;
            case 1:
                return m_result.session_id;
            case 2:
                return m_result.cwd;
            case 3:
                return m_result.agent_id;
            default:
                return m_result.notification_type;
        }
    }

    bool literal(std::string_view word) {
        if (m_text.substr(m_at, word.size()) != word) return false;
        m_at += word.size();
        return true;
    }

    bool digits() {
        std::size_t start = m_at;
        while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') ++m_at;
        return m_at > start;
    }

    bool number() {
        take('-');
        if (!take('0') && !(m_at < m_text.size() && m_text[m_at] >= '1' && m_text[m_at] <= '9' && digits()))
            return false;
        if (take('.') && !digits()) return false;
        if (take('e') || take('E')) {
            if (!take('+')) take('-');
            if (!digits()) return false;
        }
        return true;
    }

    bool scalar() {
        if (m_at >= m_text.size()) return false;
        switch (m_text[m_at]) {
            case '"':
                return string(nullptr, 0, nullptr, nullptr);
            case 't':
                return literal("true");
            case 'f':
                return literal("false");
            case 'n':
                return literal("null");
            default:
                return number();
        }
    }

    // Any value; containers are walked without recursion, one bit per open level.
    bool skip_value() {
        std::vector<bool> open;  // true: an object
        for (;;) {
            skip_blanks();
            bool opened = at('{') || at('[');
            if (opened) {
                bool is_object = at('{');
                ++m_at;
                skip_blanks();
                if (!take(is_object ? '}' : ']')) {
                    open.push_back(is_object);
                    if (is_object && !key_and_colon()) return false;
                    continue;
                }
            } else if (!scalar()) {
                return false;
            }
            // A value is complete: close what ends here, or go on after a comma.
            for (;;) {
                if (open.empty()) return true;
                skip_blanks();
                if (take(',')) {
                    if (open.back() && !key_and_colon()) return false;
                    break;
                }
                if (!take(open.back() ? '}' : ']')) return false;
                open.pop_back();
            }
        }
    }

    bool key_and_colon() {
        skip_blanks();
        if (!string(nullptr, 0, nullptr, nullptr)) return false;
        skip_blanks();
        return take(':');
    }

    bool hex4(std::uint32_t& value) {
        if (m_text.size() - m_at < 4) return false;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            char c = m_text[m_at++];
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            if (digit < 0) return false;
            value = value << 4 | std::uint32_t(digit);
        }
        return true;
    }

    // The code point of a \u escape (the backslash and u already taken), pairs of surrogates joined.
    bool escaped_code_point(std::uint32_t& code) {
        if (!hex4(code)) return false;
        if (code >= 0xDC00 && code <= 0xDFFF) return false;
        if (code < 0xD800 || code > 0xDBFF) return true;
        std::uint32_t low = 0;
        if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        return true;
    }

    // Bytes of a well-formed UTF-8 sequence starting at `m_at` (a lead byte of 0x80 or more).
    std::size_t utf8_sequence() const {
        auto byte = [&](std::size_t i) { return static_cast<unsigned char>(m_text[m_at + i]); };
        const unsigned char lead = byte(0);
        std::size_t size;
        unsigned char low = 0x80, high = 0xBF;  // range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            size = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            size = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            size = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return 0;
        }
        if (m_text.size() - m_at < size || byte(1) < low || byte(1) > high) return 0;
        for (std::size_t i = 2; i < size; ++i)
            if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
        return size;
    }

    // A string at `m_at`; its decoded bytes go to `out` (the first `keep` of them), their count
    // to `length` and their hash to `hash`, each when given.
    bool string(std::string* out, std::size_t keep, std::size_t* length, std::uint64_t* hash) {
        if (!take('"')) return false;
        std::size_t count = 0;
        std::uint64_t h = 0xcbf29ce484222325u;
        auto emit = [&](std::string_view bytes) {
            if (out && count < keep) out->append(bytes.substr(0, keep - count));
            if (hash)
                for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
            count += bytes.size();
        };
        for (;;) {
            if (m_at >= m_text.size()) return false;
            const unsigned char c = static_cast<unsigned char>(m_text[m_at]);
            if (c == '"') break;
            if (c < 0x20) return false;
            if (c == '\\') {
                if (!escape(emit)) return false;
            } else if (c < 0x80) {
                emit(m_text.substr(m_at++, 1));
            } else {
                std::size_t size = utf8_sequence();
                if (size == 0) return false;
                emit(m_text.substr(m_at, size));
                m_at += size;
            }
        }
        ++m_at;
        if (length) *length = count;
        if (hash) *hash = h;
        return true;
    }

    template <class Emit>
    bool escape(Emit& emit) {
        if (m_text.size() - m_at < 2) return false;
        char kind = m_text[m_at + 1];
        m_at += 2;
        switch (kind) {
            case '"':
            case '\\':
            case '/':
                emit(std::string_view(&kind, 1));
                return true;
            case 'b':
                return emit("\b"), true;
            case 'f':
                return emit("\f"), true;
            case 'n':
                return emit("\n"), true;
            case 'r':
                return emit("\r"), true;
            case 't':
                return emit("\t"), true;
            case 'u':
                break;
            default:
                return false;
        }
        std::uint32_t code = 0;
        if (!escaped_code_point(code)) return false;
        char bytes[4];
        std::size_t size = 0;
        if (code < 0x80) {
            bytes[size++] = char(code);
        } else if (code < 0x800) {
            bytes[size++] = char(0xC0 | code >> 6);
            bytes[size++] = char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            bytes[size++] = char(0xE0 | code >> 12);
            bytes[size++] = char(0x80 | (code >> 6 & 0x3F));
            bytes[size++] = char(0x80 | (code & 0x3F));
        } else {
            bytes[size++] = char(0xF0 | code >> 18);
            bytes[size++] = char(0x80 | (code >> 12 & 0x3F));
            bytes[size++] = char(0x80 | (code >> 6 & 0x3F));
            bytes[size++] = char(0x80 | (code & 0x3F));
        }
        emit(std::string_view(bytes, size));
        return true;
    }

    // One word per key, so that an input of millions of keys stays small: the key's offset in the
    // low bits, as much of its hash as fits above them.
    std::uint64_t key_entry(std::uint64_t hash, std::size_t offset) const {
        return (m_offset_bits >= 64 ? 0 : hash << m_offset_bits) | offset;
    }
    std::uint64_t hash_part(std::uint64_t entry) const { return m_offset_bits >= 64 ? 0 : entry >> m_offset_bits; }

    // Keys with the same hash part are decoded again and compared exactly.
    bool has_repeated_key() {
        std::sort(m_keys.begin(), m_keys.end());
        const std::uint64_t offset_mask =
            m_offset_bits >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << m_offset_bits) - 1;
        for (std::size_t i = 0; i < m_keys.size();) {
            std::size_t end = i + 1;
            while (end < m_keys.size() && hash_part(m_keys[end]) == hash_part(m_keys[i])) ++end;
            if (end - i > 1) {
                std::set<std::string, std::less<>> names;
                for (std::size_t k = i; k < end; ++k) {
                    m_at = std::size_t(m_keys[k] & offset_mask);
                    std::string name;
                    std::size_t length = 0;
                    string(&name, std::string::npos, &length, nullptr);
                    if (!names.insert(std::move(name)).second) return true;
                }
            }
            i = end;
        }
        return false;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
    int m_offset_bits;
    HookIn m_result;
    std::vector<std::uint64_t> m_keys;
};

}  // namespace

std::optional<HookIn> parse_hook_in(std::string_view text) { return Reader(text).read(); }

}  // namespace qm::hook
