/*
 * Parses and orders semantic versions. The text is split at the first '+' into build metadata,
 * then at the first '-' into dot-separated pre-release identifiers. The rest must be exactly three
 * numbers without leading zeros. Ordering compares major, minor and patch as numbers, then the
 * pre-release identifiers one by one; build metadata is kept but never compared.
 */
#include "update/semver.h"

#include <algorithm>
#include <charconv>

namespace qm {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

bool all_digits(std::string_view text) { return !text.empty() && std::ranges::all_of(text, is_digit); }

std::optional<std::uint64_t> parse_number(std::string_view text) {
    // "0" is allowed but "01" is not; from_chars also fails for numbers above 2^64-1.
    if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Splits on "."; every piece must be a non-empty run of [0-9A-Za-z-].
std::optional<std::vector<std::string>> parse_identifiers(std::string_view text, bool numeric_without_zeros) {
    std::vector<std::string> out;
    while (true) {
        auto dot = text.find('.');
        std::string_view piece = text.substr(0, dot);
        if (piece.empty() || !std::ranges::all_of(piece, is_identifier_char)) return std::nullopt;
        // Only pre-release pieces refuse leading zeros, and only all-digit ones: "01" fails, "0a"
        // passes.
        if (numeric_without_zeros && all_digits(piece) && piece.size() > 1 && piece[0] == '0') return std::nullopt;
        out.emplace_back(piece);
        if (dot == std::string_view::npos) return out;
        text.remove_prefix(dot + 1);
    }
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
    bool a_num = all_digits(a);
    bool b_num = all_digits(b);
    if (a_num && b_num) {
        // No leading zeros, so the longer number is the larger one; equal lengths compare as text.
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    // A numeric identifier ranks below any alphanumeric one.
    if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer version;
    auto plus = text.find('+');
    if (plus != std::string_view::npos) {
        std::string_view build = text.substr(plus + 1);
        // Build identifiers may have leading zeros.
        if (!parse_identifiers(build, false)) return std::nullopt;
        version.build = std::string(build);
        text = text.substr(0, plus);
    }
    // The '-' search runs after the build metadata is cut off, so a '-' there is not taken as a
    // pre-release: "1.2.3-rc.1+b-7" gives pre ["rc","1"] and build "b-7".
    auto minus = text.find('-');
    if (minus != std::string_view::npos) {
        auto pre = parse_identifiers(text.substr(minus + 1), true);
        if (!pre) return std::nullopt;
        version.pre = std::move(*pre);
        text = text.substr(0, minus);
    }
    std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
    for (int i = 0; i < 3; ++i) {
        auto dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
        auto number = parse_number(text.substr(0, dot));
        if (!number) return std::nullopt;
        *parts[i] = *number;
        text = i < 2 ? text.substr(dot + 1) : std::string_view();
    }
    return version;
}

std::strong_ordering compare_semver(const SemVer& a, const SemVer& b) {
    if (auto order = a.major <=> b.major; order != 0) return order;
    if (auto order = a.minor <=> b.minor; order != 0) return order;
    if (auto order = a.patch <=> b.patch; order != 0) return order;
    // A release ranks above every pre-release of the same numbers.
    if (a.pre.empty() && b.pre.empty()) return std::strong_ordering::equal;
    if (a.pre.empty()) return std::strong_ordering::greater;
    if (b.pre.empty()) return std::strong_ordering::less;
    std::size_t common = std::min(a.pre.size(), b.pre.size());
    for (std::size_t i = 0; i < common; ++i)
        if (auto order = compare_identifier(a.pre[i], b.pre[i]); order != 0) return order;
    // When all shared identifiers are equal, the longer list ranks higher: "1.0.0-alpha" <
    // "1.0.0-alpha.1".
    return a.pre.size() <=> b.pre.size();
}

}  // namespace qm
