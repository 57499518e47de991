// The relay's place beside the program, the self-test's child process, and the whole road from the
// self-test through the relay and the listener to the page's `agent` event.
#include <fstream>
#include <thread>

#include "agent/selftest.h"
#include "agent_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qm::Json;

// A stand-in relay that records its arguments, its input and its open descriptors.
fs::path fake_relay(const fs::path& dir, int exit_code) {
    // The name matches the relay that relay_beside expects next to a program called "quillmarch",
    // so the lookup test can find this script.
    fs::path script = dir / "quillmarch-hook";
    // The script writes each argument on its own line to "<script>.args" and copies its standard
    // input to ".input". It writes where each open descriptor points, read from /proc, to ".fds",
    // then exits with the given code.
    std::ofstream(script) << "#!/bin/sh\n"
                             "printf '%s\\n' \"$@\" > \"$0.args\"\n"
                             "cat > \"$0.input\"\n"
                             "for f in /proc/$$/fd/*; do readlink \"$f\"; done > \"$0.fds\" 2>/dev/null\n"
                             "exit "
                          << exit_code << "\n";
    // The script needs execute permission to be started. The lookup test later removes it to make
    // the start fail.
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The default profile passes only the agent name. Any other profile adds "--profile" and its name,
// each on its own line.
TEST(AgentSelftest, StartsTheRelayAsAnAgentWould) {
    auto dir = qm::test::fresh_dir("selftest-child");
    struct Case {
        std::string profile;
        std::string args;
        int code;
    };
    // Exit codes 0 and 3 show that the relay's code comes back unchanged, not just as success or
    // failure.
    const Case cases[] = {{"default", "claude\n", 0}, {"work", "claude\n--profile\nwork\n", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        fs::path relay = fake_relay(dir, c.code);
        auto code = qm::run_agent_selftest(relay, c.profile);
        ASSERT_TRUE(code) << code.error();
        EXPECT_EQ(*code, c.code);
        EXPECT_EQ(slurp(relay.string() + ".args"), c.args);
        // The relay gets exactly this object on standard input, with no newline after it.
        EXPECT_EQ(slurp(relay.string() + ".input"), R"({"hook_event_name":"SelfTest"})");
    }
}

TEST(AgentSelftest, RelayLookupBesideTheProgram) {
    auto dir = qm::test::fresh_dir("selftest-lookup");
    // A bare name gives no folder to look in, so the result is "no_dir". A folder without the
    // relay gives "hook_missing", and then hook_path_text has no text.
    EXPECT_EQ(qm::relay_beside("quillmarch").error(), "no_dir");
    EXPECT_EQ(qm::relay_beside(dir / "quillmarch").error(), "hook_missing");
    EXPECT_EQ(qm::hook_path_text(dir / "quillmarch"), std::nullopt);
    fake_relay(dir, 0);
    EXPECT_EQ(qm::relay_beside(dir / "quillmarch").value(), dir / "quillmarch-hook");
    EXPECT_EQ(qm::hook_path_text(dir / "quillmarch"), (dir / "quillmarch-hook").string());

    // A relay that cannot be started reports the system's text.
    fs::permissions(dir / "quillmarch-hook", fs::perms::owner_read | fs::perms::owner_write);
    // A failed start reports the system message followed by "(os error N)".
    EXPECT_EQ(qm::run_agent_selftest(dir / "quillmarch-hook", "default").error(), "Permission denied (os error 13)");
}

// The child sees none of the bridge's sockets or its lock, even with a client connected.
TEST(AgentSelftest, ChildInheritsNoDescriptorsOfTheBridge) {
    // Points XDG_RUNTIME_DIR at a private folder, so the listener's socket and lock are made
    // there.
    qm::test::RuntimeDir run("selftest-fds");
    qm::test::RecordingSink sink;
    qm::test::TestApp test("selftest-fds");
    test.services.events = &sink;
    ASSERT_EQ(test.call("agent_listen", Json{{"on", true}, {"project", false}}).value, Json(nullptr));
    // An unfinished "{" on a connection that stays open makes the bridge hold an accepted client
    // socket while the child starts.
    int client = qm::test::send_raw(run.socket(), "{", true);
    ASSERT_GE(client, 0);
    // Gives the listener time to accept the client before the child is started.
    std::this_thread::sleep_for(50ms);
    auto dir = qm::test::fresh_dir("selftest-fds-relay");
    fs::path relay = fake_relay(dir, 0);
    ASSERT_TRUE(qm::run_agent_selftest(relay, "default"));
    std::string fds = slurp(relay.string() + ".fds");
    // The relay's standard input is a pipe, so "pipe:" must appear. No "socket:" means neither the
    // listening nor the accepted socket reached the child.
    EXPECT_NE(fds.find("pipe:"), std::string::npos) << fds;
    EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;
    EXPECT_EQ(fds.find(".lock"), std::string::npos) << fds;
    ::close(client);
    // Turns the listener off so it does not outlast the test's runtime folder.
    test.call("agent_listen", Json{{"on", false}, {"project", false}});
}

TEST(AgentSelftest, ReachesThePageAsAnAgentEvent) {
    for (std::string profile : {"default", "work"}) {
        SCOPED_TRACE(profile);
        qm::test::RuntimeDir run("selftest-e2e-" + profile);
        qm::test::RecordingSink sink;
        // The profile decides which socket the listener and the relay use, so each profile is
        // checked end to end.
        qm::test::TestApp test("selftest-e2e-" + profile, profile);
        test.services.events = &sink;

        // The relay is the one built beside the test program.
        auto path = test.call("agent_hook_path", std::nullopt);
        ASSERT_TRUE(path.value && path.value->is_string());
        // Canonical paths are compared, so a relative build folder or a link still matches.
        EXPECT_EQ(fs::canonical(path.value->get<std::string>()), fs::canonical(qm::test::relay_binary()));

        // Bridge off: the relay runs and ends, nothing reaches the page.
        EXPECT_EQ(test.call("agent_selftest").value, Json(nullptr));
        // Waits long enough for a stray event to arrive before checking that none did.
        std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(sink.events().empty());

        ASSERT_EQ(test.call("agent_listen", Json{{"on", true}, {"project", true}}).value, Json(nullptr));
        EXPECT_EQ(test.call("agent_selftest").value, Json(nullptr));
        // Blocks until one event arrives or the sink's default limit of 5000 ms runs out.
        auto events = sink.wait_for(1);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].first, "agent");
        // The session is empty, which the reader allows only for SelfTest. project stays null here
        // even with lookup turned on.
        EXPECT_EQ(events[0].second.dump(),
                  R"({"cli":"claude","event":"SelfTest","session":"","sub":false,"kind":"","project":null})");
        test.call("agent_listen", Json{{"on", false}, {"project", false}});
    }
}

}  // namespace
