// What the listener accepts from a relay, and the event it makes of it.
#include <gtest/gtest.h>

#include "agent/hook_message.h"

namespace {

using qm::read_agent_message;

// One row of the table. The name labels failures, and the bytes go to the reader unchanged.
struct MessageCase {
    const char* name;
    std::string bytes;
    // The event's JSON text, or empty when the message is dropped.
    std::string event;
};

// Wraps event fields in an object with the fixed version and agent keys, then adds a newline. Rows
// then spell out only the keys they test; line(R"("event":"Stop")") gives
// {"v":1,...,"event":"Stop"} plus a newline.
std::string line(std::string_view fields) { return "{\"v\":1,\"cli\":\"claude\"," + std::string(fields) + "}\n"; }

// The accepted rows come first, then the dropped ones. The output always has the keys cli, event,
// session, sub, kind and project in that order, whatever the input order. cwd is never in the
// output, and project is null until something sets it.
TEST(AgentMessage, AcceptAndDropTable) {
    // These are the longest session and kind that pass. The 129-byte and 65-byte rows show that
    // one more byte drops the message.
    const std::string s128(128, 's'), k64(64, 'k');
    const MessageCase cases[] = {
        {"relay line",
         R"({"cli":"claude","cwd":"C:\\work\\app","event":"Stop","kind":"","session":"s1","sub":false,"v":1})"
         "\n",
         R"({"cli":"claude","event":"Stop","session":"s1","sub":false,"kind":"","project":null})"},
        {"codex sub-agent", R"({"v":1,"cli":"codex","event":"Notification","session":"x","sub":true,"kind":"idle"})",
         R"({"cli":"codex","event":"Notification","session":"x","sub":true,"kind":"idle","project":null})"},
        {"defaults", line(R"("event":"Stop","session":"s")"),
         R"({"cli":"claude","event":"Stop","session":"s","sub":false,"kind":"","project":null})"},
        {"self-test with empty session", line(R"("event":"SelfTest")"),
         R"({"cli":"claude","event":"SelfTest","session":"","sub":false,"kind":"","project":null})"},
        {"array form", R"( [1,"claude","Interrupt","s","/w",true] )",
         R"({"cli":"claude","event":"Interrupt","session":"s","sub":true,"kind":"","project":null})"},
        {"unknown keys at any depth", line(R"("x":{"event":5,"y":[null,{}]},"event":"SessionEnd","session":"s")"),
         R"({"cli":"claude","event":"SessionEnd","session":"s","sub":false,"kind":"","project":null})"},
        {"only the first line", line(R"("event":"Stop","session":"a")") + line(R"("event":"Stop","session":"b")"),
         R"({"cli":"claude","event":"Stop","session":"a","sub":false,"kind":"","project":null})"},
        {"garbage after the line", line(R"("event":"Stop","session":"a")") + "\xff\xfe{",
         R"({"cli":"claude","event":"Stop","session":"a","sub":false,"kind":"","project":null})"},
        {"session of 128 bytes", line(R"("event":"Stop","session":")" + s128 + "\""),
         R"({"cli":"claude","event":"Stop","session":")" + s128 + R"(","sub":false,"kind":"","project":null})"},
        {"kind of 64 bytes", line(R"("event":"Stop","session":"s","kind":")" + k64 + "\""),
         R"({"cli":"claude","event":"Stop","session":"s","sub":false,"kind":")" + k64 + R"(","project":null})"},
        {"no-break space passes", line(R"("event":"Stop","session":"a\u00a0b")"),
         "{\"cli\":\"claude\",\"event\":\"Stop\",\"session\":\"a\xC2\xA0"
         "b\",\"sub\":false,\"kind\":\"\",\"project\":null}"},
        {"cwd with control characters is not checked", line(R"("event":"Stop","session":"s","cwd":"\u0001")"),
         R"({"cli":"claude","event":"Stop","session":"s","sub":false,"kind":"","project":null})"},

        {"version 2", R"({"v":2,"cli":"claude","event":"Stop","session":"s"})", ""},
        {"version as float", R"({"v":1.0,"cli":"claude","event":"Stop","session":"s"})", ""},
        {"version as string", R"({"v":"1","cli":"claude","event":"Stop","session":"s"})", ""},
        {"version negative", R"({"v":-1,"cli":"claude","event":"Stop","session":"s"})", ""},
        {"version past 32 bits", R"({"v":4294967297,"cli":"claude","event":"Stop","session":"s"})", ""},
        {"agent in other case", R"({"v":1,"cli":"Claude","event":"Stop","session":"s"})", ""},
        {"event in other case", line(R"("event":"stop","session":"s")"), ""},
        {"unknown event", line(R"("event":"PreToolUse","session":"s")"), ""},
        {"stop with empty session", line(R"("event":"Stop")"), ""},
        {"session of 129 bytes", line(R"("event":"Stop","session":")" + s128 + "s\""), ""},
        {"kind of 65 bytes", line(R"("event":"Stop","session":"s","kind":")" + k64 + "k\""), ""},
        {"tab in session", line(R"("event":"Stop","session":"a\tb")"), ""},
        {"DEL in session", line(R"("event":"Stop","session":"a\u007fb")"), ""},
        {"U+0085 in session", line(R"("event":"Stop","session":"a\u0085b")"), ""},
        {"U+009F in kind", line(R"("event":"Stop","session":"s","kind":"\u009f")"), ""},
        {"null session", line(R"("event":"Stop","session":null)"), ""},
        {"null kind", line(R"("event":"Stop","session":"s","kind":null)"), ""},
        {"sub as string", line(R"("event":"Stop","session":"s","sub":"true")"), ""},
        {"key twice", line(R"("event":"Stop","session":"s","session":"s")"), ""},
        {"unknown key twice", line(R"("event":"Stop","session":"s","x":1,"x":1)"), ""},
        {"missing cli", R"({"v":1,"event":"Stop","session":"s"})", ""},
        {"missing event", R"({"v":1,"cli":"claude","session":"s"})", ""},
        {"array too long", R"([1,"claude","Stop","s","",false,"",null])", ""},
        {"array too short", R"([1,"claude"])", ""},
        {"cut JSON", R"({"v":1,"cli":"claude","event":"Stop","session":"s")", ""},
        {"invalid UTF-8", "{\"v\":1,\"cli\":\"claude\",\"event\":\"Stop\",\"session\":\"\xC0\xAF\"}", ""},
        {"lone surrogate", line(R"("event":"Stop","session":"\ud800")"), ""},
        {"byte-order mark", "\xEF\xBB\xBF" + line(R"("event":"Stop","session":"s")"), ""},
        {"byte-order mark after white space", " \xEF\xBB\xBF" + line(R"("event":"Stop","session":"s")"), ""},
        {"empty", "", ""},
        {"bare number", "1", ""},
    };
    for (const auto& c : cases) {
        // Names the failing row, because every row runs inside one test.
        SCOPED_TRACE(c.name);
        auto event = read_agent_message(c.bytes);
        // An empty expected text can stand for a dropped message because no accepted event dumps
        // to an empty string.
        if (c.event.empty()) {
            EXPECT_FALSE(event.has_value());
        } else {
            // ASSERT returns from the whole test, so a wrongly dropped row also skips every row
            // after it.
            ASSERT_TRUE(event.has_value());
            // The dumped text is compared, not the fields, so key order, defaults and escaping are
            // all checked.
            EXPECT_EQ(qm::to_json(*event).dump(), c.event);
        }
    }
}

// White space around a single object is accepted, and any other text after it drops the message.
// The "garbage after the line" row passes only because a newline ends the message first.
TEST(AgentMessage, TrailingTextAfterTheObjectDrops) {
    EXPECT_TRUE(read_agent_message(R"( {"v":1,"cli":"claude","event":"Stop","session":"s"}  )"));
    EXPECT_FALSE(read_agent_message(R"({"v":1,"cli":"claude","event":"Stop","session":"s"} x)"));
    EXPECT_FALSE(read_agent_message(R"({"v":1,"cli":"claude","event":"Stop","session":"s"}{})"));
}

TEST(AgentMessage, CwdIsHandedOutForTheProjectLookupOnly) {
    std::string cwd;
    // The second argument receives the cwd key's text. This is the only way to get cwd, since the
    // event does not carry it.
    auto event = read_agent_message(R"({"v":1,"cli":"codex","event":"Stop","session":"s","cwd":"/w/app"})", &cwd);
    ASSERT_TRUE(event);
    EXPECT_EQ(cwd, "/w/app");
    EXPECT_FALSE(qm::to_json(*event).contains("cwd"));
    // Setting project after the read changes only that key. Its null becomes the string, and every
    // other key stays the same.
    event->project = "app";
    EXPECT_EQ(qm::to_json(*event).dump(),
              R"({"cli":"codex","event":"Stop","session":"s","sub":false,"kind":"","project":"app"})");
}

}  // namespace
