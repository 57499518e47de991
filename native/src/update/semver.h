#pragma once
// Semantic versions (MAJOR.MINOR.PATCH[-PRE][+BUILD]) and their precedence order.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    // Dot-separated pre-release identifiers; empty for a release.
    std::vector<std::string> pre;
    // Build metadata, kept as written; it plays no part in the order.
    std::string build;
};

// Strict parse: no leading "v", no leading zeros in numbers, no empty identifiers.
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence: numbers first, a pre-release below its release, identifiers compared one by one
// (numeric ones by value and below alphanumeric ones), more identifiers higher when all else is
// equal. Build metadata is ignored, so 1.0.0+a and 1.0.0+b are equal.
std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);

}  // namespace qm
