/*
 * These tests check the toast commands through a fake notifier, event sink and main window.
 * notify_show shortens and composes the toast, hands it to the notifier and records it in the
 * global shown_toasts registry, which the fixture clears around each test. notifier.click(index,
 * arguments) acts as a desktop activation: it raises the window and emits a "toast" event carrying
 * the clicked arguments. notify_clear shortens the tag the same way as notify_show, so the removal
 * matches the shown toast.
 */
#include <gtest/gtest.h>

#include "fakes/fake_event_sink.h"
#include "fakes/fake_main_window.h"
#include "fakes/fake_notifier.h"
#include "fakes/test_app.h"
#include "platform/toast/shown_toasts.h"

namespace {

using qm::Json;

struct ToastCommands : ::testing::Test {
    qm::test::TestApp t{"toast-commands"};
    qm::test::FakeNotifier notifier;
    qm::test::FakeEventSink events;
    qm::test::FakeMainWindow window;

    void SetUp() override {
        qm::shown_toasts().clear();
        t.services.notifier = &notifier;
        t.services.events = &events;
        t.services.window = &window;
    }
    void TearDown() override { qm::shown_toasts().clear(); }

    // Only args and actions vary between calls; title, body and tag stay fixed.
    static Json toast(const std::string& args, Json actions = Json::array()) {
        return {{"toast", {{"title", "Ann"}, {"body", "hi"}, {"tag", "ch:1"}, {"args", args}, {"actions", actions}}}};
    }
};

// A 121-character title becomes 119 characters plus an ellipsis, and a 70-character tag becomes 63
// plus an ellipsis. Seven actions are cut to the first five. The call flag selects the
// incomingCall scenario in the composed XML.
TEST_F(ToastCommands, ShowHandsTheComposedToastToTheDesktop) {
    Json actions = Json::array();
    for (int i = 0; i < 7; ++i)
        actions.push_back({{"label", "b" + std::to_string(i)}, {"args", "a" + std::to_string(i)}});
    Json payload = {{"toast",
                     {{"title", std::string(121, 'T')},
                      {"body", "x\ry"},
                      {"tag", std::string(70, 'g')},
                      {"args", "open"},
                      {"actions", actions},
                      {"call", true}}}};
    auto answer = t.call("notify_show", payload);
    ASSERT_FALSE(answer.error) << *answer.error;
    EXPECT_EQ(*answer.value, Json(nullptr));

    ASSERT_EQ(notifier.notices.size(), 1u);
    const auto& notice = notifier.notices[0];
    EXPECT_EQ(notice.title, std::string(119, 'T') + "\u2026");
    EXPECT_EQ(notice.body, "x\ry");  // shortened only; each desktop escapes in its own way
    EXPECT_EQ(notice.tag, std::string(63, 'g') + "\u2026");
    EXPECT_EQ(notice.group, "qm");
    EXPECT_EQ(notice.app_id, "app.quillmarch.desktop");
    EXPECT_EQ(notice.launch, "open");
    ASSERT_EQ(notice.buttons.size(), 5u);
    EXPECT_EQ(notice.buttons[4].label, "b4");
    EXPECT_EQ(notice.buttons[4].arguments, "a4");
    EXPECT_TRUE(notice.call);
    EXPECT_TRUE(notice.xml.starts_with(R"(<toast launch="open" activationType="foreground" scenario="incomingCall">)"));
    EXPECT_EQ(qm::shown_toasts().size(), 1u);
}

// A missing field is refused before the notifier is reached, and a notifier failure passes its
// text straight to the page. In neither case is anything kept in shown_toasts.
TEST_F(ToastCommands, RefusedToastsAndFailedShowsQueueNothing) {
    auto missing = t.call("notify_show", Json{{"toast", {{"title", "a"}, {"body", "b"}, {"tag", "c"}}}});
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(*missing.error, "invalid args `toast` for command `notify_show`: missing field `args`");

    notifier.failure = "Unit failed to start (org.freedesktop.DBus.Error.Spawn.Failed)";
    auto failed = t.call("notify_show", toast("x"));
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(*failed.error, *notifier.failure);

    EXPECT_TRUE(notifier.notices.empty());
    EXPECT_EQ(qm::shown_toasts().size(), 0u);
}

// Non-empty clicked arguments are emitted as they are, while empty or absent ones fall back to the
// toast's own args.
TEST_F(ToastCommands, ActivationEmitsTheClickedArgumentsOrTheToastsOwn) {
    ASSERT_FALSE(t.call("notify_show", toast("chan:5", Json::array({{{"label", "Reply"}, {"args", "reply:5"}},
                                                                    {{"label", "Blank"}, {"args", ""}}})))
                     .error);
    struct Case {
        std::optional<std::string> arguments;
        std::string payload;
    };
    const Case cases[] = {
        {"chan:5", "chan:5"},    // the body
        {"reply:5", "reply:5"},  // a button
        {"", "chan:5"},          // a button without arguments
        {std::nullopt, "chan:5"},
    };
    for (const auto& c : cases) ASSERT_TRUE(notifier.click(0, c.arguments));

    std::vector<Json> expected;
    for (const auto& c : cases) expected.push_back(Json(c.payload));
    EXPECT_EQ(events.payloads("toast"), expected);
    // Every click brings the window up before the page hears of it.
    std::vector<std::string> calls;
    for (std::size_t i = 0; i < std::size(cases); ++i) calls.insert(calls.end(), {"unminimize", "show", "set_focus"});
    EXPECT_EQ(window.calls, calls);
}

// The registry keeps at most 24 toasts, so showing the 25th drops the oldest. A click on toast 0
// then finds nothing and emits no event.
TEST_F(ToastCommands, TheTwentyFifthToastReleasesTheFirst) {
    for (int i = 0; i < 25; ++i) ASSERT_FALSE(t.call("notify_show", toast("n" + std::to_string(i))).error);
    EXPECT_EQ(qm::shown_toasts().size(), 24u);

    EXPECT_FALSE(notifier.click(0, std::nullopt));
    EXPECT_TRUE(notifier.click(1, std::nullopt));
    EXPECT_TRUE(notifier.click(24, std::nullopt));
    EXPECT_EQ(events.payloads("toast"), (std::vector<Json>{"n1", "n24"}));
}

// The removal uses the same shortened tag that notify_show would use. Without a notifier, clearing
// still answers null and does not report an error.
TEST_F(ToastCommands, ClearRemovesByTheShortenedTagAndAlwaysAnswersNull) {
    auto answer = t.call("notify_clear", Json{{"tag", std::string(70, 'g')}});
    ASSERT_FALSE(answer.error) << *answer.error;
    EXPECT_EQ(*answer.value, Json(nullptr));
    ASSERT_EQ(notifier.removals.size(), 1u);
    EXPECT_EQ(notifier.removals[0].tag, std::string(63, 'g') + "\u2026");
    EXPECT_EQ(notifier.removals[0].group, "qm");
    EXPECT_EQ(notifier.removals[0].app_id, "app.quillmarch.desktop");

    t.services.notifier = nullptr;
    answer = t.call("notify_clear", Json{{"tag", "x"}});
    ASSERT_FALSE(answer.error);
    EXPECT_EQ(*answer.value, Json(nullptr));
}

}  // namespace
