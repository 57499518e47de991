/*
 * Tests the log line format "STAMP [level] text\n" and the UTC timestamp formatter. Any level
 * other than exactly info, warn or error becomes info. Carriage returns are dropped, line feeds
 * become " ⏎ ", and secrets are masked. Invalid UTF-8 and terminal control characters become
 * U+FFFD. The text is cut to 2000 characters only after redaction.
 */
#include "diag/log_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "diag/log.h"
#include "diag/timestamp.h"
#include "fakes/test_text.h"

namespace {

using qm::compose_log_line;
using qm::test::repeat;

// This stamp is what format_utc_timestamp gives for 1'772'355'907 seconds, as checked in the
// Timestamps cases.
constexpr const char* STAMP = "2026-03-01T09:05:07Z";

// Builds the expected whole line around a body, so each case states only the level and the text.
std::string line(const char* level, const std::string& text) {
    return std::string(STAMP) + " [" + level + "] " + text + "\n";
}

// Negative seconds clamp to the epoch. The leap days of 1972 and 2000 are covered, and 2100-03-01
// checks that February 2100 has only 28 days. A year past 9999 prints with five digits.
TEST(LogLine, Timestamps) {
    const struct {
        std::int64_t seconds;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {-1, "1970-01-01T00:00:00Z"},
        {-86'400'000, "1970-01-01T00:00:00Z"},
        {1'772'355'907, "2026-03-01T09:05:07Z"},
        {951'868'799, "2000-02-29T23:59:59Z"},
        {94'694'399, "1972-12-31T23:59:59Z"},
        {4'107'542'400, "2100-03-01T00:00:00Z"},
        {253'402'300'799, "9999-12-31T23:59:59Z"},
        {253'402'300'800, "10000-01-01T00:00:00Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(qm::format_utc_timestamp(c.seconds), c.text) << c.seconds;
}

// The clock can tick between reads, so either second that brackets the call is accepted.
TEST(LogLine, CurrentTimestampIsTheClockToTheSecond) {
    using namespace std::chrono;
    const auto before = floor<seconds>(system_clock::now()).time_since_epoch().count();
    const std::string now = qm::utc_timestamp();
    const auto after = floor<seconds>(system_clock::now()).time_since_epoch().count();
    EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << now;
    EXPECT_TRUE(now == qm::format_utc_timestamp(before) || now == qm::format_utc_timestamp(after)) << now;
}

// Level matching is case-sensitive, so "Warn" and "ERROR" fall back to info. Each CR is removed;
// each LF, including a trailing one, becomes " ⏎ ". Each byte of the truncated sequence E2 82 gets
// its own U+FFFD.
TEST(LogLine, LevelsAndText) {
    const struct {
        const char* level;
        std::string message;
        std::string expected;
    } cases[] = {
        {"info", "hello", line("info", "hello")},
        {"warn", "careful", line("warn", "careful")},
        {"error", "broken", line("error", "broken")},
        {"Warn", "x", line("info", "x")},
        {"debug", "x", line("info", "x")},
        {"ERROR", "x", line("info", "x")},
        {"", "", line("info", "")},
        {"info", "a\r\nb", line("info", "a \u23CE b")},
        {"info", "one\ntwo\n", line("info", "one \u23CE two \u23CE ")},
        {"info", "\r\r\r", line("info", "")},
        {"warn", "fetch failed: Bearer abc123\nat token=xyz",
         line("warn", "fetch failed: Bearer *** \u23CE at token=***")},
        {"info", "bad \xFF byte \xE2\x82", line("info", "bad \uFFFD byte \uFFFD\uFFFD")},
    };
    for (const auto& c : cases) EXPECT_EQ(compose_log_line(STAMP, c.level, c.message), c.expected) << c.message;
}

TEST(LogLine, CutToTwoThousandCharactersAfterRedaction) {
    // These 40 hex digits are masked whole as a secret, which is why the cut must come after
    // redaction.
    const std::string hex40 = "0123456789abcdef0123456789abcdef01234567";
    const struct {
        const char* name;
        std::string message;
        std::string text;
    } cases[] = {
        {"plain", repeat("a ", 1250), repeat("a ", 1000)},
        {"exactly the limit", repeat("a ", 1000), repeat("a ", 1000)},
        {"carriage returns do not count", repeat("\r", 100) + repeat("a\r ", 1250), repeat("a ", 1000)},
        {"line feeds count once", repeat("\n", 1999) + "bc", repeat(" \u23CE ", 1999) + "b"},
        {"characters, not bytes", repeat("\u00E9", 2500), repeat("\u00E9", 2000)},
        // Cutting first would keep ten characters of the secret.
        {"redaction first", repeat("x ", 995) + hex40, repeat("x ", 995) + "***"},
    };
    for (const auto& c : cases) EXPECT_EQ(compose_log_line(STAMP, "info", c.message), line("info", c.text)) << c.name;
}

// ESC, BEL, NUL, backspace, DEL and the C1 byte U+009B are replaced. Tab, no-break space and é
// pass through untouched.
TEST(LogLine, ControlCharactersATerminalActsOnAreReplaced) {
    const struct {
        const char* name;
        std::string message;
        std::string text;
    } cases[] = {
        {"colour escape", "\x1b[31mred\x1b[0m", "\uFFFD[31mred\uFFFD[0m"},
        {"title escape with bell", "\x1b]0;owned\x07", "\uFFFD]0;owned\uFFFD"},
        {"nul, backspace, delete", std::string("a\0b\bc\x7F", 6), "a\uFFFDb\uFFFDc\uFFFD"},
        {"C1 control sequence introducer", "x\u009B2Jy", "x\uFFFD2Jy"},
        {"tab and the next Latin-1 letters stay", "a\tb \u00A0\u00E9", "a\tb \u00A0\u00E9"},
    };
    for (const auto& c : cases) EXPECT_EQ(compose_log_line(STAMP, "info", c.message), line("info", c.text)) << c.name;
    // Each replaced character counts once toward the cut.
    EXPECT_EQ(compose_log_line(STAMP, "info", repeat("\x1b", 2001)), line("info", repeat("\uFFFD", 2000)));
}

}  // namespace
