/*
 * Checks that parse_release_manifest reads a JSON release manifest: the version, optional notes
 * and pub_date, and the installer entry stored under the current platform's key. Every broken
 * input must fail with one exact reason after the shared prefix "invalid release manifest: ".
 * manifest_with builds these documents. format_release_date is tested on its own: it must turn RFC
 * 3339 stamps into a fixed display form and refuse anything else.
 */
#include <gtest/gtest.h>

#include "update/release_manifest.h"

namespace qm {
namespace {

std::string manifest_with(const std::string& top, const std::string& entry) {
    // The top text is pasted in just before "platforms", so each non-empty top ends with a comma.
    // An empty top gives a document with only platforms. The entry sits under platform_key(), so
    // the same tests pass on whichever platform runs them.
    return "{" + top + "\"platforms\": {\"" + std::string(platform_key()) + "\": {" + entry + "}}}";
}

// Holds all three installer fields, so cases that vary only the top section fail on that section
// alone.
const std::string good_entry = R"("url": "https://h.example/setup", "signature": "c2ln", "size": 10)";

TEST(ReleaseManifest, ReadsAFullManifest) {
    auto got = parse_release_manifest(
        manifest_with(R"("version": "0.1.18", "notes": "Fixes", "pub_date": "2025-03-01T09:05:00Z",)", good_entry));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->version, "0.1.18");
    EXPECT_EQ(got->notes, "Fixes");
    // The display form drops the hour's leading zero, always shows a fraction (".0" here) and
    // writes the offset with seconds.
    EXPECT_EQ(got->date, "2025-03-01 9:05:00.0 +00:00:00");
    EXPECT_EQ(got->url, "https://h.example/setup");
    EXPECT_EQ(got->signature, "c2ln");
    EXPECT_EQ(got->size, 10u);

    // A null notes field reads as an empty optional, the same as an absent pub_date.
    auto bare = parse_release_manifest(manifest_with(R"("version": "0.1.18", "notes": null,)", good_entry));
    ASSERT_TRUE(bare) << bare.error();
    EXPECT_FALSE(bare->notes);
    EXPECT_FALSE(bare->date);
}

TEST(ReleaseManifest, RefusesBrokenManifests) {
    const std::string v = R"("version": "0.1.18",)";
    // Each pair is an input and the reason expected after the prefix. The version is checked
    // before platforms. A platforms object without this platform's key reports that key. A missing
    // size gets the same range error as 0 or 1073741825, one past 2^30 bytes.
    const std::pair<std::string, std::string> cases[] = {
        {"not json", "not JSON"},
        {"[1]", "expected an object"},
        {manifest_with("", good_entry), "`version`: missing field `version`"},
        {manifest_with(R"("version": 18,)", good_entry), "`version`: invalid type: integer `18`, expected a string"},
        {manifest_with(R"("version": "v0.1.18",)", good_entry), "`version` is not a semantic version"},
        {manifest_with(v + R"("notes": 5,)", good_entry), "`notes`: invalid type: integer `5`, expected a string"},
        {manifest_with(v + R"("pub_date": "yesterday",)", good_entry), "`pub_date` is not an RFC 3339 date and time"},
        {R"({"version": "0.1.18"})", "missing `platforms`"},
        {R"({"version": "0.1.18", "platforms": {"windows-x86_64": {}}})",
         "no installer for platform `" + std::string(platform_key()) + "`"},
        {manifest_with(v, R"("signature": "c2ln", "size": 10)"), "`url`: missing field `url`"},
        {manifest_with(v, R"("url": "http://h.example/setup", "signature": "c2ln", "size": 10)"),
         "the installer's `url` is not an https address"},
        {manifest_with(v, R"("url": "https://h.example/setup", "size": 10)"), "`signature`: missing field `signature`"},
        {manifest_with(v, R"("url": "https://h.example/setup", "signature": "c2ln")"),
         "`size` must be 1 to 1073741824 bytes"},
        {manifest_with(v, R"("url": "https://h.example/setup", "signature": "c2ln", "size": 0)"),
         "`size` must be 1 to 1073741824 bytes"},
        {manifest_with(v, R"("url": "https://h.example/setup", "signature": "c2ln", "size": 1073741825)"),
         "`size` must be 1 to 1073741824 bytes"},
    };
    for (const auto& [text, why] : cases) {
        auto got = parse_release_manifest(text);
        ASSERT_FALSE(got) << text;
        EXPECT_EQ(got.error(), "invalid release manifest: " + why) << text;
    }
}

TEST(ReleaseManifest, FormatsThePublicationDate) {
    // A fraction loses its trailing zeros (.250 becomes .25), and an all-zero one becomes ".0". A
    // lowercase 't' is accepted, and "-00:00" is shown as "+00:00:00".
    const std::pair<const char*, const char*> cases[] = {
        {"2025-03-01T09:05:00Z", "2025-03-01 9:05:00.0 +00:00:00"},
        {"2025-03-01T19:05:07.250Z", "2025-03-01 19:05:07.25 +00:00:00"},
        {"2025-03-01T00:00:00.000000000+00:00", "2025-03-01 0:00:00.0 +00:00:00"},
        {"2024-02-29T23:59:59.123456789-05:30", "2024-02-29 23:59:59.123456789 -05:30:00"},
        {"2025-12-31t01:02:03+01:00", "2025-12-31 1:02:03.0 +01:00:00"},
        {"2025-03-01T09:05:00-00:00", "2025-03-01 9:05:00.0 +00:00:00"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(format_release_date(in), out) << in;
    // Refused in order: Feb 29 in a non-leap year, month 13, hour 24, a space separator, no
    // offset, a dot without digits, an offset without a colon, and a date alone.
    for (const char* bad :
         {"2025-02-29T00:00:00Z", "2025-13-01T00:00:00Z", "2025-03-01T24:00:00Z", "2025-03-01 09:05:00Z",
          "2025-03-01T09:05:00", "2025-03-01T09:05:00.Z", "2025-03-01T09:05:00+0100", "2025-03-01"})
        EXPECT_FALSE(format_release_date(bad)) << bad;
}

}  // namespace
}  // namespace qm
