/*
 * Checks the handler that runs when a later start of the program passes its arguments on. Each
 * case expects three window calls: unminimize, show and set_focus, in that order. It also expects
 * at most one "deep-link" event, holding the web address built from the first argument that reads
 * as a valid invite. The pending invite must be left as it was. A last case runs the handler with
 * no window or event sink wired and only has to return.
 */
#include "shell/second_instance.h"

#include <gtest/gtest.h>

#include "fakes/fake_event_sink.h"
#include "fakes/fake_main_window.h"
#include "fakes/test_app.h"

namespace {

using qm::Json;
using qm::test::FakeEventSink;
using qm::test::FakeMainWindow;
using qm::test::TestApp;

TEST(SecondInstance, FocusesAndSendsTheFirstInvite) {
    struct Case {
        std::vector<std::string> args;
        const char* deep_link;  // nullptr: no event
    };
    // Per these cases, the host comes back lowercased. The localhost host with a port gets http
    // and the others get https. A host written with an underscore, or a five-character code, is
    // passed over and the next argument is tried.
    const Case cases[] = {
        {{"/usr/bin/quillmarch"}, nullptr},
        {{}, nullptr},
        {{"/usr/bin/quillmarch", "quillmarch://invite/Chat.Example.org/AbCd1234"},
         "https://chat.example.org/invite/AbCd1234"},
        {{"/usr/bin/quillmarch", "--minimized", "quillmarch://invite/bad_host/abcdefgh",
          "quillmarch://invite/localhost:3000/abcdefgh", "quillmarch://invite/second.example/abcdefgh"},
         "http://localhost:3000/invite/abcdefgh"},
        // The program path is tried like any other argument.
        {{"quillmarch://invite/h.example/abcdefgh", "quillmarch://invite/other.example/abcdefgh"},
         "https://h.example/invite/abcdefgh"},
        {{"/usr/bin/quillmarch", "quillmarch://invite/h.example/short"}, nullptr},
    };
    for (const auto& c : cases) {
        // A fresh app and fresh fakes each round, so window calls and events from one case never
        // reach the next.
        TestApp t("second-instance");
        FakeMainWindow window;
        FakeEventSink events;
        t.services.window = &window;
        t.services.events = &events;
        // Set beforehand so the last check can show the handler sends the link as an event instead
        // of replacing the pending invite.
        t.states.pending_invite.url.value = "https://kept.example/invite/abcdefgh";

        qm::on_second_instance(t.app, c.args, "/somewhere");

        EXPECT_EQ(window.calls, (std::vector<std::string>{"unminimize", "show", "set_focus"}));
        auto sent = events.events();
        if (c.deep_link) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].first, "deep-link");
            EXPECT_EQ(sent[0].second, Json(c.deep_link));
        } else {
            EXPECT_TRUE(sent.empty());
        }
        EXPECT_EQ(t.states.pending_invite.url.value, "https://kept.example/invite/abcdefgh");
    }
}

TEST(SecondInstance, WorksWithoutWindowOrEvents) {
    TestApp t("second-instance-bare");
    qm::on_second_instance(t.app, {"x", "quillmarch://invite/h.example/abcdefgh"}, "");
    SUCCEED();
}

}  // namespace
