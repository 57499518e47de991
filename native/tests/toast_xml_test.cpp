/*
 * Tests the toast notification text helpers: shortening to a character limit, XML escaping with
 * control characters blanked, the exact XML that compose_toast_xml builds from a Toast, and
 * read_toast's errors for missing or ill-typed JSON fields. Each test runs a table of cases
 * through one function and compares whole strings, so any change to escaping, attribute order or
 * the shortening mark shows up as a mismatch. ShortensBeforeEscaping pins the order of the two
 * steps inside composition: the limit counts characters of the raw text, not of its escaped form.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/toast/toast.h"

namespace {

using qm::compose_toast_xml;
using qm::Toast;

// Appends unit times times; zero times gives an empty string, and repeat("ab", 2) gives "abab".
std::string repeat(std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// The limit counts code points, not bytes: 121 copies of a two-byte letter (242 bytes) under limit
// 120 keep 119 of them plus the one-character ellipsis, 120 characters in all. Text exactly at the
// limit comes back unchanged, and a four-byte emoji counts as one character.
TEST(ToastText, ShortensToTheLimitInCharactersNotBytes) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string expected;
    };
    const Case cases[] = {
        {repeat("a", 120), 120, repeat("a", 120)},
        {repeat("a", 121), 120, repeat("a", 119) + "\u2026"},
        {repeat("\u00e9", 121), 120, repeat("\u00e9", 119) + "\u2026"},  // two bytes each
        {repeat("\U0001F600", 5), 4, repeat("\U0001F600", 3) + "\u2026"},
        {"", 64, ""},
        {repeat("t", 70), 64, repeat("t", 63) + "\u2026"},
    };
    // The input is streamed on failure so the failing case is named in the output.
    for (const auto& c : cases) EXPECT_EQ(qm::shorten_text(c.text, c.limit), c.expected) << c.text;
}

// The five XML special characters become entity references, while carriage return, NUL and 0x1F
// each become one space. Newline, tab, DEL and non-ASCII text pass through unchanged, and an
// existing entity is escaped again.
TEST(ToastText, EscapesMarkupAndBlanksControlCharacters) {
    struct Case {
        std::string text, expected;
    };
    // The control-character case is built with an explicit length of 6, because a plain literal
    // would end the string at its embedded NUL.
    const Case cases[] = {
        {"<b>Tom & Jerry</b>", "&lt;b&gt;Tom &amp; Jerry&lt;/b&gt;"},
        {"say \"hi\" it's", "say &quot;hi&quot; it&apos;s"},
        {"a\rb\nc\td", "a b\nc\td"},
        {std::string("x\0y\x1f"
                     "z\x7f",
                     6),
         "x y z\x7f"},
        {"Grüße \u2026 \U0001F600", "Grüße \u2026 \U0001F600"},
        {"&amp;", "&amp;amp;"},
    };
    for (const auto& c : cases) EXPECT_EQ(qm::escape_xml(c.text), c.expected);
}

// Positional Toast values run title, body, third value, launch arguments, actions, call; the third
// value never appears in any expected document.
TEST(ToastXml, ComposesTheDocumentExactly) {
    struct Case {
        const char* name;
        Toast toast;
        std::string expected;
    };
    const std::string head = R"(<toast launch="ch:1" activationType="foreground">)";
    const std::string tail_no_actions = R"(</text></binding></visual><audio silent="true"/></toast>)";
    // Launch arguments are escaped into the launch attribute, call=true adds
    // scenario="incomingCall", and audio is silent in every case. An empty action list leaves out
    // the actions element, while an action with empty label and arguments still gets its own
    // element.
    const Case cases[] = {
        {"plain",
         {"Ann", "hello", "t", "ch:1", {}, false},
         head + R"(<visual><binding template="ToastGeneric"><text>Ann</text><text>hello)" + tail_no_actions},
        {"markup and quotes in title and body",
         {"<i>\"A\" & 'B'</i>", "<b>bold</b> & co\r\nnext", "t", "ch:1", {}, false},
         head +
             R"(<visual><binding template="ToastGeneric"><text>&lt;i&gt;&quot;A&quot; &amp; &apos;B&apos;&lt;/i&gt;</text>)"
             R"(<text>&lt;b&gt;bold&lt;/b&gt; &amp; co )"
             "\n"
             "next" +
             tail_no_actions},
        {"call with escaped arguments and empty ones",
         {"Call", "", "call:9", "a=\"1\"&b<2>", {{"Accept", "accept:9"}, {"", ""}}, true},
         R"(<toast launch="a=&quot;1&quot;&amp;b&lt;2&gt;" activationType="foreground" scenario="incomingCall">)"
         R"(<visual><binding template="ToastGeneric"><text>Call</text><text></text></binding></visual>)"
         R"(<audio silent="true"/><actions>)"
         R"(<action content="Accept" arguments="accept:9" activationType="foreground"/>)"
         R"(<action content="" arguments="" activationType="foreground"/>)"
         R"(</actions></toast>)"},
        {"empty launch arguments",
         {"T", "B", "t", "", {}, false},
         R"(<toast launch="" activationType="foreground"><visual><binding template="ToastGeneric"><text>T</text><text>B)" +
             tail_no_actions},
    };
    // The case name is streamed on failure, since the expected documents are too long to tell
    // apart.
    for (const auto& c : cases) EXPECT_EQ(compose_toast_xml(c.toast), c.expected) << c.name;
}

// Seven actions go in and five action elements are expected, the first five in order (a0 to a4).
// The 203-character first label stays at full length and is only escaped, unlike title and body.
TEST(ToastXml, ShowsFiveOfSevenActionsWithLabelsAndArgumentsUnshortened) {
    Toast toast{"T", "B", "t", "x", {}, false};
    const std::string long_label = repeat("L", 200) + "<&>";
    for (int i = 0; i < 7; ++i)
        toast.actions.push_back({i == 0 ? long_label : "b" + std::to_string(i), "a" + std::to_string(i)});
    const std::string xml = compose_toast_xml(toast);

    std::size_t count = 0;
    // Restarts find one past each hit, so every "<action " opening is counted once.
    for (std::size_t at = xml.find("<action "); at != std::string::npos; at = xml.find("<action ", at + 1)) ++count;
    EXPECT_EQ(count, 5u);
    EXPECT_NE(xml.find(R"(<action content=")" + repeat("L", 200) + R"(&lt;&amp;&gt;" arguments="a0")"),
              std::string::npos);
    EXPECT_NE(xml.find(R"(arguments="a4")"), std::string::npos);
    // a5 is absent, so the cut keeps the first actions rather than any later ones.
    EXPECT_EQ(xml.find(R"(arguments="a5")"), std::string::npos);
}

TEST(ToastXml, ShortensBeforeEscaping) {
    // 120 ampersands stay 120 characters and become 600 once escaped; the 121st is cut.
    Toast toast{repeat("&", 121), repeat("<", 300), "t", "x", {}, false};
    const std::string xml = compose_toast_xml(toast);
    // The title keeps 119 ampersands and gets the ellipsis, and each ampersand is then escaped to
    // five characters.
    EXPECT_NE(xml.find("<text>" + repeat("&amp;", 119) + "\u2026</text>"), std::string::npos);
    // The 300-character body comes out uncut.
    EXPECT_NE(xml.find("<text>" + repeat("&lt;", 300) + "</text>"), std::string::npos);
}

// Errors read "missing field `x`" or "invalid type: ..., expected ...". A missing field inside an
// action names that field (`args`), and a top-level array is rejected as not a struct Toast.
TEST(ToastRead, RequiresItsFieldsWithTheirTypes) {
    struct Case {
        qm::Json value;
        std::string error;
    };
    const Case cases[] = {
        {{{"body", "b"}, {"tag", "t"}, {"args", "a"}}, "missing field `title`"},
        {{{"title", "x"}, {"tag", "t"}, {"args", "a"}}, "missing field `body`"},
        {{{"title", "x"}, {"body", "b"}, {"args", "a"}}, "missing field `tag`"},
        {{{"title", "x"}, {"body", "b"}, {"tag", "t"}}, "missing field `args`"},
        {{{"title", 5}, {"body", "b"}, {"tag", "t"}, {"args", "a"}}, "invalid type: integer `5`, expected a string"},
        {{{"title", "x"}, {"body", "b"}, {"tag", "t"}, {"args", "a"}, {"call", "yes"}},
         "invalid type: string \"yes\", expected a boolean"},
        {{{"title", "x"}, {"body", "b"}, {"tag", "t"}, {"args", "a"}, {"actions", {{{"label", "l"}}}}},
         "missing field `args`"},
        {{{"title", "x"}, {"body", "b"}, {"tag", "t"}, {"args", "a"}, {"actions", "none"}},
         "invalid type: string \"none\", expected a sequence"},
        {qm::Json::array(), "invalid type: sequence, expected struct Toast"},
    };
    // Each case must fail, and ASSERT stops the loop at the first one that parses, before error()
    // is read on a success.
    for (const auto& c : cases) {
        auto toast = qm::read_toast(c.value);
        ASSERT_FALSE(toast) << c.value.dump();
        EXPECT_EQ(toast.error(), c.error) << c.value.dump();
    }

    // A null actions value is accepted as no actions, and a missing call reads as false.
    auto toast = qm::read_toast({{"title", "x"}, {"body", "b"}, {"tag", "t"}, {"args", "a"}, {"actions", nullptr}});
    ASSERT_TRUE(toast) << toast.error();
    EXPECT_TRUE(toast->actions.empty());
    EXPECT_FALSE(toast->call);
}

}  // namespace
