// Toasts through a notification service on the private session bus of scripts/with-services.
#include "os/linux/dbus_notifier.h"

#include <gtest/gtest.h>

#include "fakes/fake_event_sink.h"
#include "fakes/fake_main_window.h"
#include "fakes/test_app.h"
#include "linux/fake_notifications.h"
#include "linux/qt_app.h"
#include "linux/services_env.h"
#include "platform/toast/shown_toasts.h"

namespace {

using qm::Json;
using qm::test::FakeNotifications;
using qm::test::spin_for;
using qm::test::spin_until;

struct DbusToasts : ::testing::Test {
    std::unique_ptr<qm::test::TestApp> t;
    std::unique_ptr<qm::os::linux_shell::DbusNotifier> notifier;
    qm::test::FakeEventSink events;
    qm::test::FakeMainWindow window;

    void SetUp() override {
        QM_REQUIRE_SERVICES();
        qm::test::ensure_qt_app();
        qm::shown_toasts().clear();
        t = std::make_unique<qm::test::TestApp>("dbus-toasts");
        notifier = std::make_unique<qm::os::linux_shell::DbusNotifier>(QDBusConnection::sessionBus(), "Quillmarch");
        t->services.notifier = notifier.get();
        t->services.events = &events;
        t->services.window = &window;
    }
    void TearDown() override { qm::shown_toasts().clear(); }

    static Json toast(const std::string& tag, const std::string& args, Json actions = Json::array()) {
        return {{"toast", {{"title", "Ann"}, {"body", "hi"}, {"tag", tag}, {"args", args}, {"actions", actions}}}};
    }
    // Hands the call to the table as the page does, on this (the UI) thread.
    std::shared_ptr<qm::test::FakeResponder> start(const std::string& name, const Json& payload) {
        auto responder = std::make_shared<qm::test::FakeResponder>();
        EXPECT_TRUE(t->table.handle(t->app, qm::PageCall{name, payload, responder, nullptr}));
        return responder;
    }
    // The service's answer arrives through the UI thread's loop, so it runs meanwhile.
    qm::test::TestApp::Answer call(const std::string& name, const Json& payload) {
        auto responder = start(name, payload);
        EXPECT_TRUE(spin_until([&] { return responder->answers() > 0; }, 10000)) << name;
        return {true, responder->value(), responder->error()};
    }
    void show(const Json& payload) {
        auto answer = call("notify_show", payload);
        ASSERT_FALSE(answer.error) << *answer.error;
        EXPECT_EQ(*answer.value, Json(nullptr));
    }
};

TEST_F(DbusToasts, TheServiceReceivesTheToastWithItsActionsAndReplacesByTag) {
    FakeNotifications service;
    ASSERT_TRUE(service.registered);
    show({{"toast",
           {{"title", "<b>Ann</b> \"A\""},
            {"body", "x & <i>y</i>\rz\nw"},
            {"tag", "dm:7"},
            {"args", "dm:7"},
            {"actions", {{{"label", "Reply"}, {"args", "reply:7"}}, {{"label", "Mute & hide"}, {"args", ""}}}},
            {"call", true}}}});
    show(toast("dm:7", "dm:7"));
    show(toast("dm:8", "dm:8"));

    auto notifies = service.notifies();
    ASSERT_EQ(notifies.size(), 3u);
    const auto& first = notifies[0];
    EXPECT_EQ(first.app_name, "Quillmarch");
    EXPECT_EQ(first.replaces_id, 0u);
    EXPECT_EQ(first.summary, "&lt;b&gt;Ann&lt;/b&gt; &quot;A&quot;");  // escaped like the body
    EXPECT_EQ(first.body, "x &amp; &lt;i&gt;y&lt;/i&gt; z\nw");
    EXPECT_EQ(first.actions, (QStringList{"default", "", "button-0", "Reply", "button-1", "Mute & hide"}));
    EXPECT_EQ(first.hints.value("urgency").toUInt(), 2u);
    EXPECT_EQ(first.hints.value("suppress-sound").toBool(), true);
    EXPECT_EQ(first.hints.value("desktop-entry").toString(), "app.quillmarch.desktop");
    // The profile's toast icon, as a file the service can read.
    EXPECT_EQ(first.app_icon.toStdString(), (t->states.profile.dir / "toast-icon.png").string());
    EXPECT_EQ(first.expire_timeout, -1);

    EXPECT_EQ(notifies[1].replaces_id, first.id);  // same tag
    EXPECT_EQ(notifies[1].hints.value("urgency").toUInt(), 1u);
    EXPECT_EQ(notifies[2].replaces_id, 0u);
}

TEST_F(DbusToasts, APlainTextServiceGetsTheTextsUnescaped) {
    FakeNotifications service({"actions", "body"});
    ASSERT_TRUE(service.registered);
    show({{"toast", {{"title", "T & <i>U</i>"}, {"body", "a & <b>b</b>"}, {"tag", "t"}, {"args", "x"}}}});
    ASSERT_EQ(service.notifies().size(), 1u);
    EXPECT_EQ(service.notifies()[0].summary, "T & <i>U</i>");
    EXPECT_EQ(service.notifies()[0].body, "a & <b>b</b>");
}

// A name with a right-to-left override ("Ann", U+202E, "gnp.exe" reads "Annexe.png") cannot
// reorder what the service shows after the title, the body or a button; a cut title is closed too.
TEST_F(DbusToasts, DirectionControlsLeftOpenAreClosedAtTheTextsEnd) {
    FakeNotifications service;
    ASSERT_TRUE(service.registered);
    const std::string long_name = "\u2068" + std::string(130, 'n') + "\u2069";  // cut inside the isolate
    show({{"toast",
           {{"title", "Ann\u202Egnp.exe"},
            {"body", "\u2067hi"},
            {"tag", "t"},
            {"args", "x"},
            {"actions", {{{"label", "Reply \u202B"}, {"args", "r"}}}}}}});
    show({{"toast", {{"title", long_name}, {"body", "\u202Ea\nb"}, {"tag", "u"}, {"args", "y"}}}});
    auto notifies = service.notifies();
    ASSERT_EQ(notifies.size(), 2u);
    EXPECT_EQ(notifies[0].summary, QString::fromUtf8("Ann\u202Egnp.exe\u202C"));
    EXPECT_EQ(notifies[0].body, QString::fromUtf8("\u2067hi\u2069"));
    EXPECT_EQ(notifies[0].actions.at(3), QString::fromUtf8("Reply \u202B\u202C"));
    EXPECT_EQ(notifies[1].summary, QString::fromUtf8("\u2068" + std::string(118, 'n') + "\u2026\u2069"));
    EXPECT_EQ(notifies[1].body, QString::fromUtf8("\u202Ea\nb"));  // a new line starts afresh
}

TEST_F(DbusToasts, ClicksFromTheServiceReachThePageWithOurOwnArguments) {
    FakeNotifications service;
    ASSERT_TRUE(service.registered);
    show(toast("ch:1", "open:1",
               Json::array({{{"label", "Accept"}, {"args", "accept:1"}}, {{"label", "Blank"}, {"args", ""}}})));
    const unsigned id = service.notifies().at(0).id;

    struct Case {
        QString key;
        std::string payload;
    };
    const Case cases[] = {
        {"default", "open:1"},
        {"button-0", "accept:1"},
        {"button-1", "open:1"},  // empty arguments: the toast's own
        {"button-9", "open:1"},  // unknown to us: the toast's own
    };
    std::vector<Json> expected;
    for (const auto& c : cases) {
        ASSERT_TRUE(service.send_action(id, c.key));
        expected.push_back(Json(c.payload));
        ASSERT_TRUE(spin_until([&] { return events.payloads("toast").size() == expected.size(); }))
            << c.key.toStdString();
    }
    EXPECT_EQ(events.payloads("toast"), expected);
    EXPECT_EQ(window.calls.size(), 3 * std::size(cases));
    EXPECT_EQ(window.calls.back(), "set_focus");
}

// The usual desktop: its service runs before the program starts, so no owner change announces it.
TEST_F(DbusToasts, ClicksReachThePageFromAServiceThatRanBeforeTheProgram) {
    FakeNotifications service;
    ASSERT_TRUE(service.registered);
    notifier = std::make_unique<qm::os::linux_shell::DbusNotifier>(QDBusConnection::sessionBus(), "Quillmarch");
    t->services.notifier = notifier.get();
    show(toast("ch:2", "open:2"));
    ASSERT_TRUE(service.send_action(service.notifies().at(0).id, "default"));
    ASSERT_TRUE(spin_until([&] { return !events.payloads("toast").empty(); }));
    EXPECT_EQ(events.payloads("toast"), std::vector<Json>{"open:2"});
}

TEST_F(DbusToasts, ClicksFromOtherConnectionsAndForReleasedToastsAreIgnored) {
    FakeNotifications service;
    ASSERT_TRUE(service.registered);
    show(toast("t0", "first"));
    for (int i = 1; i < 25; ++i) show(toast("t" + std::to_string(i), "n" + std::to_string(i)));
    const auto notifies = service.notifies();
    ASSERT_EQ(notifies.size(), 25u);

    // Another process on the bus sends the service's signal for a live toast.
    QDBusConnection rogue = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "qm-rogue");
    ASSERT_TRUE(rogue.isConnected());
    ASSERT_TRUE(FakeNotifications::send_action_from(rogue, notifies[1].id, "default"));
    // A round trip on the rogue connection: its signal has been routed before the ones below.
    rogue.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                              "GetId"));

    ASSERT_TRUE(service.send_action(notifies[0].id, "default"));  // released by the 25th toast
    ASSERT_TRUE(service.send_action(notifies[24].id, "default"));
    ASSERT_TRUE(spin_until([&] { return !events.payloads("toast").empty(); }));
    spin_for(200);
    EXPECT_EQ(events.payloads("toast"), std::vector<Json>{"n24"});
    QDBusConnection::disconnectFromBus("qm-rogue");
}

TEST_F(DbusToasts, ClearClosesTheTagsNotificationAndLaterClicksOnItAreIgnored) {
    FakeNotifications service;
    ASSERT_TRUE(service.registered);
    show(toast(std::string(70, 'g'), "long"));
    show(toast("other", "other"));
    const unsigned id = service.notifies().at(0).id;

    auto answer = t->call("notify_clear", Json{{"tag", std::string(70, 'g')}});
    ASSERT_FALSE(answer.error);
    EXPECT_EQ(*answer.value, Json(nullptr));
    EXPECT_EQ(service.wait_closed(1), std::vector<unsigned>{id});

    spin_for(100);  // the service's NotificationClosed
    ASSERT_TRUE(service.send_action(id, "default"));
    ASSERT_TRUE(service.send_action(service.notifies().at(1).id, "default"));
    ASSERT_TRUE(spin_until([&] { return !events.payloads("toast").empty(); }));
    spin_for(100);
    EXPECT_EQ(events.payloads("toast"), std::vector<Json>{"other"});

    // Clearing again, or a tag never shown, closes nothing more; the service handles calls in
    // order, so once the next toast is shown every earlier close has arrived.
    ASSERT_FALSE(t->call("notify_clear", Json{{"tag", std::string(70, 'g')}}).error);
    ASSERT_FALSE(t->call("notify_clear", Json{{"tag", "never"}}).error);
    show(toast("later", "later"));
    EXPECT_EQ(service.wait_closed(1), std::vector<unsigned>{id});
}

TEST_F(DbusToasts, AServiceErrorRejectsTheCommandWithItsTextAndQueuesNothing) {
    FakeNotifications service;
    ASSERT_TRUE(service.registered);
    service.fail_notify("org.freedesktop.Notifications.Error.Full", "Too many notifications");
    auto answer = call("notify_show", toast("t", "x"));
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(*answer.error, "Too many notifications (org.freedesktop.Notifications.Error.Full)");
    EXPECT_EQ(qm::shown_toasts().size(), 0u);
}

// The UI thread hands the toast over and goes on; the page's answer waits for the service.
TEST_F(DbusToasts, AHungServiceNeverHoldsTheUiThread) {
    using clock = std::chrono::steady_clock;
    FakeNotifications service;
    ASSERT_TRUE(service.registered);
    show(toast("warm", "w"));  // capabilities known: the next toast is one Notify call
    service.hold_notify();

    const auto before = clock::now();
    auto first = start("notify_show", toast("t", "x"));
    auto same_tag = start("notify_show", toast("t", "y"));
    // The service's call time-out is 5 s; a thread that waited for it would be stuck that long.
    EXPECT_LT(clock::now() - before, std::chrono::seconds(1));
    ASSERT_TRUE(spin_until([&] { return service.held() == 1; }));
    spin_for(100);
    EXPECT_EQ(first->answers(), 0);
    EXPECT_EQ(service.held(), 1u) << "the second toast waits for the first";

    service.release();
    ASSERT_TRUE(spin_until([&] { return same_tag->answers() > 0; }));
    EXPECT_EQ(first->value(), Json(nullptr));
    EXPECT_EQ(same_tag->value(), Json(nullptr));
    const auto notifies = service.notifies();
    ASSERT_EQ(notifies.size(), 3u);
    EXPECT_EQ(notifies[2].replaces_id, notifies[1].id) << "same tag, in order";
    EXPECT_EQ(qm::shown_toasts().size(), 3u);

    // A service that never answers: the page still gets the bus's time-out error.
    service.hold_notify();
    auto lost = start("notify_show", toast("u", "z"));
    ASSERT_TRUE(spin_until([&] { return lost->answers() > 0; }, 8000));
    ASSERT_TRUE(lost->error());
    EXPECT_NE(lost->error()->find("org.freedesktop.DBus.Error.NoReply"), std::string::npos) << *lost->error();
    service.release();
}

}  // namespace
