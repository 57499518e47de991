/*
 * Tests how route_page_call dispatches a page's named call. Plugin calls must match an allow list
 * before the window shell is asked. Other names are looked up in the app's command table. Every
 * case in the table gets exactly one answer on its responder. The event listener registry and its
 * name check are tested alongside.
 */
#include "shell/page_calls.h"

#include <gtest/gtest.h>

#include "fakes/test_app.h"
#include "shell/event_listeners.h"

namespace {

using qm::Json;
using qm::PageCall;
using qm::test::FakeResponder;
using qm::test::TestApp;

// Records each name the fake shell was asked about, and holds the responder that receives the
// call's answer.
struct Routed {
    std::vector<std::string> shell_calls;
    std::shared_ptr<FakeResponder> responder = std::make_shared<FakeResponder>();
};

// Routes one call with a shell that implements only plugin:window|minimize.
Routed route(TestApp& t, const std::string& name) {
    Routed routed;
    // Returning false declines the call, which route_page_call reports as not available in this
    // window shell, as the plugin:image|new row shows.
    auto shell = [&](PageCall& call) {
        routed.shell_calls.push_back(call.name);
        if (call.name != "plugin:window|minimize") return false;
        call.responder->resolve(nullptr);
        return true;
    };
    qm::route_page_call(t.app, t.table, shell, PageCall{name, Json::object(), routed.responder, nullptr});
    routed.responder->wait(1000);
    return routed;
}

TEST(PageCalls, Routing) {
    TestApp t;
    struct Case {
        std::string name;
        bool reaches_shell;
        std::optional<std::string> error;
    };
    // Plugin names are matched exactly, so case and a trailing space matter. A plugin not on the
    // list is refused before the shell sees it. An allowed one the shell declines is reported as
    // unavailable. Names without the plugin prefix are looked up as commands, also
    // case-sensitively.
    const Case cases[] = {
        {"plugin:window|minimize", true, std::nullopt},
        {"plugin:window|set_always_on_top", false, "plugin:window|set_always_on_top not allowed"},
        {"plugin:Window|minimize", false, "plugin:Window|minimize not allowed"},
        {"plugin:window|minimize ", false, "plugin:window|minimize  not allowed"},
        {"plugin:updater|check", false, "plugin:updater|check not allowed"},
        {"plugin:image|new", true, "plugin:image|new is not available in this window shell"},
        {"app_info", false, std::nullopt},
        {"App_Info", false, "Command App_Info not found"},
        {"window|minimize", false, "Command window|minimize not found"},
    };
    for (const auto& c : cases) {
        auto routed = route(t, c.name);
        EXPECT_EQ(routed.shell_calls.size(), c.reaches_shell ? 1u : 0u) << c.name;
        EXPECT_EQ(routed.responder->answers(), 1) << c.name;
        EXPECT_EQ(routed.responder->error(), c.error) << c.name;
    }
    // app_info is answered from the command table without reaching the shell, and its answer
    // carries the version field.
    EXPECT_EQ(route(t, "app_info").responder->value()->at("version"), "0.1.17");
}

TEST(EventListeners, SubscriptionsAndNames) {
    qm::EventListeners listeners;
    // Each listen gives a distinct id. unlisten removes an id only under the event it was
    // registered for, and the event has listeners until its last id is gone.
    auto first = listeners.listen("deep-link").value();
    auto second = listeners.listen("deep-link").value();
    EXPECT_NE(first, second);
    EXPECT_TRUE(listeners.has_listeners("deep-link"));
    EXPECT_FALSE(listeners.has_listeners("tray"));
    listeners.unlisten("deep-link", first);
    EXPECT_TRUE(listeners.has_listeners("deep-link"));
    listeners.unlisten("tray", second);  // wrong event: nothing changes
    EXPECT_TRUE(listeners.has_listeners("deep-link"));
    listeners.unlisten("deep-link", second);
    EXPECT_FALSE(listeners.has_listeners("deep-link"));

    for (const char* name : {"stream-audio-ended", "update-progress", "app:ready/x_1"})
        EXPECT_TRUE(qm::is_valid_event_name(name)) << name;
    // The empty name and names with spaces, dots, control characters, quotes or angle brackets are
    // refused. listen rejects them with the same error text instead of registering them.
    for (const char* name : {"", "bad event", "a.b", "tray\n", "ev\"il", "<script>"}) {
        EXPECT_FALSE(qm::is_valid_event_name(name)) << name;
        EXPECT_EQ(listeners.listen(name).error(), "invalid event name");
    }
}

}  // namespace
