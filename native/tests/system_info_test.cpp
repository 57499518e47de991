/*
 * These tests check the text helpers behind the system information answer and the system_info
 * command, driven through TestApp. Without a system facts service the command answers empty
 * strings for both keys. Once a FakeSystemFacts is set, it answers the composed version text and
 * browser engine text.
 */
#include "lib/system_info.h"

#include <gtest/gtest.h>

#include "fakes/fake_diag_sources.h"
#include "fakes/test_app.h"

namespace {

using qm::test::TestApp;

// A single left-to-right pass turns each pair of blanks into one and never rescans its output. So
// 3 blanks become 2 (one pair and a lone blank), and 4 blanks also become 2 (two pairs).
TEST(SystemInfo, BlankPairsCollapseInOnePass) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"a b", "a b"}, {"a  b", "a b"}, {"a   b", "a  b"}, {"a    b", "a  b"}, {"  a ", " a "},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(qm::collapse_blank_pairs(text), expected) << '"' << text << '"';
}

// An empty version is left out together with its space, but an empty kernel still leaves "()".
TEST(SystemInfo, VersionText) {
    const std::pair<qm::os::SystemVersion, const char*> cases[] = {
        {{"Debian GNU/Linux", "12", "6.1.0-18-amd64"}, "Debian GNU/Linux 12 (6.1.0-18-amd64)"},
        {{"Debian GNU/Linux", "", "6.1.0-18-amd64"}, "Debian GNU/Linux (6.1.0-18-amd64)"},
        {{"Fedora Linux", "40", ""}, "Fedora Linux 40 ()"},
        {{"Linux", "", ""}, "Linux ()"},
    };
    for (const auto& [version, expected] : cases) EXPECT_EQ(qm::system_version_text(version), expected);
}

TEST(SystemInfo, AnswersTheTwoKeysInOrder) {
    TestApp t("system-info");
    const auto empty = t.call("system_info");
    ASSERT_TRUE(empty.value);
    // The keys keep a fixed order, windows and then webview2, even when both values are empty.
    EXPECT_EQ(empty.value->dump(), R"({"windows":"","webview2":""})");

    qm::test::FakeSystemFacts facts;
    t.services.system = &facts;
    const auto answer = t.call("system_info");
    ASSERT_TRUE(answer.value);
    EXPECT_EQ(
        answer.value->dump(),
        R"j({"windows":"Debian GNU/Linux 12 (6.1.0-18-amd64)","webview2":"Qt WebEngine 6.140.0 (Chromium 140.0.7339.264)"})j");
}

}  // namespace
