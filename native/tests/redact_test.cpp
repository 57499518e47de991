/*
 * Tests redact_secrets on log text. A value after a key word such as token, secret, sig, key,
 * password or bearer becomes ***. A run holding a piece of 32 or more characters is hidden whole.
 * Other text, non-ASCII bytes included, is copied unchanged.
 */
#include <gtest/gtest.h>

#include <string>

#include "diag/log.h"
#include "fakes/test_text.h"

namespace {

using qm::redact_secrets;
using qm::test::repeat;

struct Case {
    std::string text;
    std::string expected;
};

void expect_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(redact_secrets(c.text), c.expected) << c.text;
}

TEST(Redaction, KeysHideTheValueThatFollows) {
    // A key counts ignoring case, only when followed by =, or by a space for bearer. Its value
    // runs up to a separator such as &, comma, semicolon, pipe, #, ! or a closing parenthesis, and
    // may itself hold =. After bearer, token=abc is all one value. An empty value, or a space
    // right after =, leaves the text alone.
    expect_cases({
        {"Authorization: Bearer abc.def-123_XYZ", "Authorization: Bearer ***"},
        {"GET /api/v1/media?sig=abc123&key=xyz HTTP/1.1", "GET /api/v1/media?sig=***&key=*** HTTP/1.1"},
        {"login PASSWORD=hunter2 failed", "login PASSWORD=*** failed"},
        {"bearer token=abc", "bearer ***"},
        {"token=key=abc", "token=***"},
        {"key= value", "key= value"},
        {"password=", "password="},
        {"secret=s3cr%2B/=x!", "secret=***!"},
        {"token=a,secret=b;sig=c|key=d", "token=***,secret=***;sig=***|key=***"},
        {"ToKeN=abc SeCrEt=def BEARER ghi", "ToKeN=*** SeCrEt=*** BEARER ***"},
        {"https://chat.example/x?a=1&token=abc#top", "https://chat.example/x?a=1&token=***#top"},
        {"(sig=1)", "(sig=***)"},
        {"token=", "token="},
    });
}

TEST(Redaction, KeysInsideARunAreNotKeys) {
    // A key is not matched when an underscore, percent escape or dot precedes it, or when it is
    // part of a longer word. A tab after bearer and JSON quoting also stop the match. access_token
    // with a 32-character value still vanishes whole, as a long run rather than as a key.
    expect_cases({
        {"my_token=abc", "my_token=abc"},
        {"%2Fsecret=abc", "%2Fsecret=abc"},
        {"x.key=1", "x.key=1"},
        {"Bearerabc", "Bearerabc"},
        {"bearer\tabc", "bearer\tabc"},
        {"keyboard=qwertz", "keyboard=qwertz"},
        {"\"token\": \"abc\"", "\"token\": \"abc\""},
        {"access_token=" + repeat("a", 32), "***"},
    });
}

TEST(Redaction, LongPiecesHideTheWholeRun) {
    // 31 characters are kept and 32 are hidden. A dot or slash splits pieces, so three
    // 31-character pieces stay, but one 32-character piece hides the whole path, .txt included. A
    // hyphen does not split: x- plus 30 letters is a 32-character piece.
    const std::string p31 = repeat("a", 31);
    const std::string p32 = repeat("b", 32);
    expect_cases({
        {p31, p31},
        {p32, "***"},
        {"id " + p32 + " end", "id *** end"},
        {"0123456789abcdef0123456789abcdef01234567", "***"},
        {p31 + "." + p31 + "/" + p31, p31 + "." + p31 + "/" + p31},
        {"/" + repeat(p31 + "/", 6), "/" + repeat(p31 + "/", 6)},
        {p31 + "/" + p32 + ".txt", "***"},
        {"x-" + repeat("a", 30), "***"},
        {"x-" + repeat("a", 29), "x-" + repeat("a", 29)},
        {"a..b//c", "a..b//c"},
        {"com.example.chat/some/path.js:12:7", "com.example.chat/some/path.js:12:7"},
        {"", ""},
    });
}

// Non-ASCII bytes, even invalid ones, are copied. A value made only of non-ASCII characters is not
// hidden, while ASCII keys and long runs beside such text still are.
TEST(Redaction, NonAsciiTextIsCopied) {
    expect_cases({
        {"Grüße aus Köln, 日本語", "Grüße aus Köln, 日本語"},
        {"日本語 key=値", "日本語 key=値"},
        {"é token=abc é", "é token=*** é"},
        {"\xFF token=abc \xC3", "\xFF token=*** \xC3"},
        {"ключ " + repeat("f", 32) + " конец", "ключ *** конец"},
    });
}

TEST(Redaction, KeysNeedALowerCasingThatKeepsTheLength) {
    const std::string dotted_capital_i = "\u0130";
    expect_cases({
        {dotted_capital_i + " token=abc", dotted_capital_i + " token=abc"},
        {"Bearer abc " + dotted_capital_i, "Bearer abc " + dotted_capital_i},
        {dotted_capital_i + " " + repeat("c", 32) + " token=" + repeat("d", 40), dotted_capital_i + " *** ***"},
        // The Kelvin sign lower-cases to the letter k.
        {"\u212Aey=abc", "\u212Aey=***"},
        {"\u212Aey=abc " + dotted_capital_i, "\u212Aey=abc " + dotted_capital_i},
    });
}

}  // namespace
