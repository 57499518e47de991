// Redaction of log lines and the diagnostics report. Works on UTF-8 bytes: every token character and
// every key is ASCII, so multi-byte characters are copied as they stand, and a byte that is not valid
// UTF-8 counts as one ordinary character.
#include <array>
#include <string_view>

#include "diag/log.h"

namespace qm {

namespace {

constexpr std::array<bool, 256> TOKEN_CHARS = [] {
    std::array<bool, 256> table{};
    for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
    for (int c = '0'; c <= '9'; ++c) table[c] = true;
    for (unsigned char c : std::string_view("%+-./=_")) table[c] = true;
    return table;
}();

constexpr std::string_view KEYS[] = {"bearer ", "token=", "sig=", "password=", "secret=", "key="};

// The only character whose lower-case form has more than one character; where it occurs, a lower-cased
// text no longer lines up with the original and the keys are not looked for.
constexpr std::string_view CAPITAL_I_WITH_DOT = "\xC4\xB0";
// The only non-ASCII character that lower-cases to an ASCII letter (to "k").
constexpr std::string_view KELVIN_SIGN = "\xE2\x84\xAA";

constexpr std::string_view MASK = "***";
constexpr std::size_t MAX_PIECE = 31;

bool is_token(char c) { return TOKEN_CHARS[static_cast<unsigned char>(c)]; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Bytes of `text` from `at` whose lower-case form is `key`; 0 when it does not match.
std::size_t match_key(std::string_view text, std::size_t at, std::string_view key) {
    std::size_t q = at;
    for (char k : key) {
        if (q >= text.size()) return 0;
        if (ascii_lower(text[q]) == k) {
            ++q;
        } else if (k == 'k' && text.substr(q, KELVIN_SIGN.size()) == KELVIN_SIGN) {
            q += KELVIN_SIGN.size();
        } else {
            return 0;
        }
    }
    return q - at;
}

// Bytes that can begin a key: the keys' first letters in either case and the Kelvin sign's lead byte.
constexpr std::array<bool, 256> KEY_STARTS = [] {
    std::array<bool, 256> table{};
    for (std::string_view key : KEYS) {
        table[static_cast<unsigned char>(key[0])] = true;
        table[static_cast<unsigned char>(key[0] - 'a' + 'A')] = true;
    }
    table[static_cast<unsigned char>(KELVIN_SIGN[0])] = true;
    return table;
}();

std::size_t match_any_key(std::string_view text, std::size_t at) {
    // Most positions fail here.
    if (!KEY_STARTS[static_cast<unsigned char>(text[at])]) return 0;
    for (std::string_view key : KEYS)
        if (std::size_t length = match_key(text, at, key)) return length;
    return 0;
}

struct Run {
    std::size_t end;
    bool has_long_piece;
};

Run scan_run(std::string_view text, std::size_t at) {
    std::size_t piece = 0;
    bool has_long_piece = false;
    std::size_t q = at;
    for (; q < text.size() && is_token(text[q]); ++q) {
        if (text[q] == '.' || text[q] == '/') {
            piece = 0;
        } else if (++piece > MAX_PIECE) {
            has_long_piece = true;
        }
    }
    return {q, has_long_piece};
}

std::size_t run_end(std::string_view text, std::size_t at) {
    while (at < text.size() && is_token(text[at])) ++at;
    return at;
}

}  // namespace

std::string redact_secrets(std::string_view text) {
    const bool keys_apply = text.find(CAPITAL_I_WITH_DOT) == std::string_view::npos;
    std::string out;
    out.reserve(text.size());
    // Unchanged bytes are appended in spans: text[copied, p) is still to be copied.
    std::size_t copied = 0;
    auto mask = [&](std::size_t from, std::size_t to) {
        out.append(text, copied, from - copied);
        out.append(MASK);
        copied = to;
    };
    std::size_t p = 0;
    while (p < text.size()) {
        if (keys_apply) {
            if (std::size_t key = match_any_key(text, p)) {
                const std::size_t value_end = run_end(text, p + key);
                if (value_end > p + key) mask(p + key, value_end);
                p = value_end;
                continue;
            }
        }
        if (is_token(text[p])) {
            const Run run = scan_run(text, p);
            if (run.has_long_piece) mask(p, run.end);
            p = run.end;
            continue;
        }
        ++p;
    }
    out.append(text, copied, text.size() - copied);
    return out;
}

}  // namespace qm
