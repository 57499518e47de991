#include <gtest/gtest.h>

#include "update/semver.h"

namespace qm {
namespace {

TEST(SemVer, OrdersByPrecedence) {
    // Each pair: the first is lower than the second.
    const std::pair<const char*, const char*> lower_higher[] = {
        {"0.1.9", "0.1.17"},  // numbers, not text
        {"0.1.17", "0.2.0"},
        {"0.9.99", "1.0.0"},
        {"1.0.0-alpha", "1.0.0"},  // a pre-release below its release
        {"1.0.0-alpha", "1.0.0-alpha.1"},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta"},  // numeric below alphanumeric
        {"1.0.0-beta.2", "1.0.0-beta.11"},      // numeric identifiers by value
        {"1.0.0-rc.1", "1.0.0"},
        {"0.1.17", "0.1.18-rc.1"},  // a pre-release of a higher version is higher
        {"1.0.0-Z", "1.0.0-a"},     // ASCII order for text
        {"18446744073709551614.0.0", "18446744073709551615.0.0"},
    };
    for (auto [low, high] : lower_higher) {
        auto a = parse_semver(low);
        auto b = parse_semver(high);
        ASSERT_TRUE(a && b) << low << " " << high;
        EXPECT_EQ(compare_semver(*a, *b), std::strong_ordering::less) << low << " < " << high;
        EXPECT_EQ(compare_semver(*b, *a), std::strong_ordering::greater) << high << " > " << low;
    }
}

TEST(SemVer, BuildMetadataDoesNotCount) {
    auto a = parse_semver("0.1.17+build.5");
    auto b = parse_semver("0.1.17");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(compare_semver(*a, *b), std::strong_ordering::equal);
    EXPECT_EQ(a->build, "build.5");
}

TEST(SemVer, RefusesWhatIsNoVersion) {
    for (const char* text :
         {"", "0.1", "0.1.17.1", "v0.1.17", "01.1.17", "0.01.17", "0.1.017", "0.1.17-", "0.1.17-01", "0.1.17-a..b",
          "0.1.17+", "0.1.17+a_b", "0.1.x", " 0.1.17", "0.1.17 ", "-1.0.0", "18446744073709551616.0.0", "1.0.0-é"})
        EXPECT_FALSE(parse_semver(text)) << '"' << text << '"';
    // Leading zeros are fine in build metadata and in alphanumeric pre-release identifiers.
    for (const char* text : {"0.0.0", "1.2.3-0a.1", "1.2.3+001", "1.2.3-x-y-z.--"})
        EXPECT_TRUE(parse_semver(text)) << text;
}

}  // namespace
}  // namespace qm
