/*
 * Drives the command table through TestApp. Unknown names are not handled and get a "not found"
 * text. Bad arguments get a fixed "invalid args" message, and the strict JSON readers reject wrong
 * types and integers out of range. The file also checks the switches, app_info's keys, the invite
 * that can be taken once, idle_seconds with a fake clock, and the async and deferred command
 * modes. MEMORY_SAVER_ENABLED is a process-wide atomic, so the test that turns it off sets it back
 * to true; ArgumentRejectionTexts expects true.
 */
#include <gtest/gtest.h>

#include "fakes/test_app.h"
#include "lib/process_values.h"
#include "os/idle_clock.h"

namespace {

using qm::Json;
using qm::test::TestApp;

TEST(CommandTable, UnknownNamesAreNotHandled) {
    TestApp t;
    // Names must match exactly. Different case, spaces around the name, an empty name and a name
    // with a prefix are all unknown.
    for (const char* name : {"App_Info", "app_info ", " app_info", "", "nope", "plugin:window|close"}) {
        auto answer = t.call(name);
        EXPECT_FALSE(answer.handled) << name;
        EXPECT_EQ(answer.error, std::string("Command ") + name + " not found");
    }
}

TEST(CommandTable, ArgumentRejectionTexts) {
    TestApp t;
    struct Case {
        const char* command;
        std::optional<Json> payload;
        const char* error;
    };
    // The rows cover a missing key, a string, a null, an integer, and no payload at all. A missing
    // payload is reported as a bytes payload.
    const Case cases[] = {
        {"set_memory_saver", Json::object(),
         "invalid args `enabled` for command `set_memory_saver`: command set_memory_saver missing required key "
         "enabled"},
        {"set_memory_saver", Json{{"enabled", "yes"}},
         "invalid args `enabled` for command `set_memory_saver`: invalid type: string \"yes\", expected a boolean"},
        {"set_memory_saver", Json{{"enabled", nullptr}},
         "invalid args `enabled` for command `set_memory_saver`: invalid type: null, expected a boolean"},
        {"set_close_to_tray", Json{{"enabled", 1}},
         "invalid args `enabled` for command `set_close_to_tray`: invalid type: integer `1`, expected a boolean"},
        {"set_close_to_tray", std::nullopt,
         "invalid args `enabled` for command `set_close_to_tray`: command set_close_to_tray expected a value for key "
         "enabled but the IPC call used a bytes payload"},
    };
    for (const auto& c : cases) {
        auto answer = t.call(c.command, c.payload);
        ASSERT_TRUE(answer.handled);
        EXPECT_EQ(answer.error, std::optional<std::string>(c.error)) << c.command;
        // A rejected call carries only the error, never a value.
        EXPECT_FALSE(answer.value);
    }
    // Each rejected call left its flag at the default, true.
    EXPECT_TRUE(qm::MEMORY_SAVER_ENABLED.load());
    EXPECT_TRUE(t.states.shell.close_to_tray.load());
}

TEST(CommandTable, IntegerReadsAreStrict) {
    using qm::json_read::as_u32;
    EXPECT_EQ(as_u32(Json(7)).value(), 7u);
    EXPECT_EQ(as_u32(Json(4294967295u)).value(), 4294967295u);
    EXPECT_EQ(as_u32(Json(-1)).error(), "invalid value: integer `-1`, expected u32");
    EXPECT_EQ(as_u32(Json(4294967296ull)).error(), "invalid value: integer `4294967296`, expected u32");
    EXPECT_EQ(as_u32(Json(1.5)).error(), "invalid type: floating point `1.5`, expected u32");
    EXPECT_EQ(as_u32(Json("7")).error(), "invalid type: string \"7\", expected u32");
    EXPECT_EQ(as_u32(Json::array()).error(), "invalid type: sequence, expected u32");
    EXPECT_EQ(qm::json_read::as_string(Json::object()).error(), "invalid type: map, expected a string");
    EXPECT_EQ(qm::json_read::as_string(Json(true)).error(), "invalid type: boolean `true`, expected a string");
}

TEST(CommandTable, SwitchesStoreTheirFlags) {
    TestApp t;
    EXPECT_EQ(t.call("set_close_to_tray", Json{{"enabled", false}}).value, Json(nullptr));
    EXPECT_FALSE(t.states.shell.close_to_tray.load());
    EXPECT_EQ(t.call("set_memory_saver", Json{{"enabled", false}}).value, Json(nullptr));
    EXPECT_FALSE(qm::MEMORY_SAVER_ENABLED.load());
    t.call("set_memory_saver", Json{{"enabled", true}});
    EXPECT_TRUE(qm::MEMORY_SAVER_ENABLED.load());
}

TEST(AppInfo, ExactlySevenKeysInOrder) {
    TestApp t("info", "work");
    // The flag is set after the app is built, so app_info reads it when it is called.
    t.states.profile.start_minimized = true;
    ::setenv("COMPUTERNAME", "DESK-7", 1);
    // startedAt reports this millisecond value unchanged.
    qm::set_started_at_ms(1'700'000'000'123ULL);
    auto answer = t.call("app_info");
    ASSERT_TRUE(answer.value);
    // The dump text fixes the exact seven keys and their order, not just their values.
    EXPECT_EQ(answer.value->dump(),
              R"({"profile":"work","version":"0.1.17","startMinimized":true,"dev":false,"computerName":"DESK-7",)"
              R"("startedAt":1700000000123,"updater":true})");
    ::setenv("COMPUTERNAME", "bad\xff", 1);
    EXPECT_EQ((*t.call("app_info").value)["computerName"], "");
    ::unsetenv("COMPUTERNAME");
}

TEST(PendingInvite, HandedOutOnce) {
    TestApp t;
    // The first take returns the link and clears it, so the second take returns null.
    t.states.pending_invite.url.value = "https://a.org/invite/abcdefgh";
    EXPECT_EQ(t.call("take_pending_invite").value, Json("https://a.org/invite/abcdefgh"));
    EXPECT_EQ(t.call("take_pending_invite").value, Json(nullptr));
}

class FakeIdleClock : public qm::os::IdleClock {
public:
    // An empty value stands for a system that cannot report the last input.
    std::optional<std::uint32_t> last;
    std::uint32_t now = 0;
    std::optional<std::uint32_t> last_input_tick() override { return last; }
    std::uint32_t tick_count() override { return now; }
};

TEST(IdleSeconds, WrapsAroundAndFailsToZero) {
    TestApp t;
    // With no idle service the answer is 0, the same as when the clock cannot say.
    EXPECT_EQ(t.call("idle_seconds").value, Json(0));  // no idle source
    FakeIdleClock clock;
    t.services.idle = &clock;
    EXPECT_EQ(t.call("idle_seconds").value, Json(0));  // the system cannot say
    // 999 ticks is under one second, and seconds are whole, so the answer is 0. 62000 - 1000 =
    // 61000 ticks, which gives 61.
    clock.last = 1000, clock.now = 1999;
    EXPECT_EQ(t.call("idle_seconds").value, Json(0));
    clock.last = 1000, clock.now = 62'000;
    EXPECT_EQ(t.call("idle_seconds").value, Json(61));
    // The unsigned 32-bit subtraction 0x1000 - 0xFFFFF000 wraps around to 0x2000, which is 8192
    // ticks, so the answer is 8 seconds.
    clock.last = 0xFFFF'F000u, clock.now = 0x0000'1000u;  // the counter rolled over
    EXPECT_EQ(t.call("idle_seconds").value, Json(8));
}

TEST(OptionalString, Answers) {
    // A value becomes a JSON string with quotes escaped. No value becomes null, and a failure
    // passes its text through unchanged.
    EXPECT_EQ(qm::respond_optional_string(std::optional<std::string>("a\"b")).value().dump(), R"("a\"b")");
    EXPECT_EQ(qm::respond_optional_string(std::optional<std::string>()).value(), Json(nullptr));
    EXPECT_EQ(qm::respond_optional_string(qm::fail("credential_read: x")).error(), "credential_read: x");
}

TEST(CommandTable, AsyncCommandsAnswerFromTheRuntime) {
    TestApp t;
    std::thread::id ui = std::this_thread::get_id();
    std::atomic<bool> other_thread{false};
    // An async body runs off the calling thread, yet TestApp's call still returns its answer.
    t.table.add("slow_thing", qm::CommandMode::async, [&](qm::App&, qm::CommandCall& call) -> qm::Result<Json> {
        other_thread = std::this_thread::get_id() != ui;
        // When "x" is missing, QM_TRY returns the read's error, and that error becomes the whole
        // answer.
        auto value = QM_TRY(call.args.string("x"));
        return Json(value + "!");
    });
    EXPECT_EQ(t.call("slow_thing", Json{{"x", "hi"}}).value, Json("hi!"));
    EXPECT_TRUE(other_thread.load());
    EXPECT_EQ(t.call("slow_thing", Json::object()).error,
              "invalid args `x` for command `slow_thing`: command slow_thing missing required key x");
}

TEST(CommandTable, DeferredCommandsAnswerWhenTheirBodyReplies) {
    TestApp t;
    std::vector<qm::Reply> replies;
    // A deferred body gets its own Reply. It answers at once when "x" is missing, and otherwise
    // keeps the Reply to answer later.
    t.table.add_deferred("later", [&](qm::App&, qm::CommandCall& call, qm::Reply reply) {
        if (auto x = call.args.string("x"); !x) return reply(qm::fail(x.error()));
        replies.push_back(std::move(reply));
    });
    struct Case {
        const char* name;
        qm::Result<Json> answer;
        std::optional<Json> value;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"a value", Json("done"), Json("done"), std::nullopt},
        {"a failure", qm::fail("busy"), std::nullopt, "busy"},
    };
    for (const auto& c : cases) {
        replies.clear();
        auto responder = std::make_shared<qm::test::FakeResponder>();
        // handle reports the command as handled even though nothing has answered yet.
        ASSERT_TRUE(t.table.handle(t.app, qm::PageCall{"later", Json{{"x", "1"}}, responder, nullptr})) << c.name;
        EXPECT_EQ(responder->answers(), 0) << c.name << ": no answer before the body replies";
        ASSERT_EQ(replies.size(), 1u) << c.name;
        // Calling the stored Reply sends exactly one answer, which is either the value or the
        // error text.
        replies[0](c.answer);
        EXPECT_EQ(responder->answers(), 1) << c.name;
        EXPECT_EQ(responder->value(), c.value) << c.name;
        EXPECT_EQ(responder->error(), c.error) << c.name;
    }
    // The early reply from inside the body reaches the caller like any other answer.
    EXPECT_EQ(t.call("later", Json::object()).error,
              "invalid args `x` for command `later`: command later missing required key x");
}

}  // namespace
