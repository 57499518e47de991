// The agent bridge through its commands, over real sockets in a private runtime folder, with the
// page replaced by a recording event sink.
#include "agent/agent_listener.h"

#include <sys/file.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "agent/hook_message.h"
#include "agent/selftest.h"
#include "agent_support.h"

namespace {

using namespace std::chrono_literals;
using qm::Json;
using qm::test::RecordingSink;
using qm::test::RuntimeDir;
using qm::test::send_raw;
using qm::test::TestApp;

// The sink outlives the app (its runtime may still be emitting), and the listener is switched off
// before the runtime it runs on goes away.
struct Bridge {
    // Members are built in order and destroyed in reverse, so the app (test) goes first, then the
    // sink, then the runtime folder; that is why sink is declared before test.
    RuntimeDir run;
    RecordingSink sink;
    TestApp test;
    explicit Bridge(const std::string& name, const std::string& profile = "default") : run(name), test(name, profile) {
        // Events the bridge emits are recorded by the sink instead of reaching a page.
        test.services.events = &sink;
    }
    // Switching off on destruction closes the listener before the app's runtime goes away.
    ~Bridge() { listen(false); }
    TestApp::Answer listen(bool on, bool project = false) {
        return test.call("agent_listen", Json{{"on", on}, {"project", project}});
    }
    std::string socket() const { return run.socket(test.states.profile.name); }
};

std::string valid(const std::string& session, std::string_view extra = "") {
    // Builds a version-1 Stop message for a claude session; extra is spliced in before the closing
    // brace, so it must start with a comma.
    return R"({"v":1,"cli":"claude","event":"Stop","session":")" + session + "\"" + std::string(extra) + "}";
}

std::vector<std::string> sessions(const std::vector<std::pair<std::string, Json>>& events) {
    std::vector<std::string> out;
    for (const auto& [name, payload] : events) {
        // Every recorded event must be named "agent"; the sessions come back sorted so that
        // delivery order does not matter.
        EXPECT_EQ(name, "agent");
        out.push_back(payload.at("session").get<std::string>());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Reads until the listener closes its end; true when it did within `limit`.
bool closed_by_listener(int fd, std::chrono::milliseconds limit) {
    pollfd p{fd, POLLIN, 0};
    // poll returns 1 once the socket is readable, which includes the listener's close; a timeout
    // or error gives false.
    if (::poll(&p, 1, int(limit.count())) != 1) return false;
    char byte;
    // Unread data on the listener's side turns the close into a reset.
    ssize_t got = ::read(fd, &byte, 1);
    // A zero-byte read is an orderly close, and ECONNRESET is the reset case.
    return got == 0 || (got < 0 && errno == ECONNRESET);
}

TEST(AgentListener, AcceptAndDropOverSockets) {
    Bridge bridge("listener-table");
    ASSERT_EQ(bridge.listen(true).value, Json(nullptr));
    // A line that fills the 4096-byte read exactly, and one byte more.
    std::string exact = valid("exact", ",\"cwd\":\"");
    // The filler is 4096 minus the prefix minus the two closing characters, so the line is exactly
    // 4096 bytes; over is built the same way to 4097.
    exact += std::string(4096 - exact.size() - 2, 'c') + "\"}";
    ASSERT_EQ(exact.size(), 4096u);
    std::string over = valid("over", ",\"cwd\":\"");
    over += std::string(4097 - over.size() - 2, 'c') + "\"}";
    struct Case {
        std::string bytes;
        bool delivered;
    };
    // The cases are: a line with and without a line feed, two lines, surrounding spaces and CRLF,
    // the exact-size line, lines over the limit, a wrong version, an embedded NUL, binary junk, an
    // empty send and an empty first line.
    const Case cases[] = {
        {valid("line") + "\n", true},
        {valid("no-line-feed"), true},
        {valid("first") + "\n" + valid("second") + "\n", true},
        {"  " + valid("spaces") + " \r\n", true},
        {exact, true},
        {exact + "\n", true},
        {over, false},
        {valid("huge", ",\"cwd\":\"" + std::string(20000, 'c') + "\""), false},
        {R"({"v":2,"cli":"claude","event":"Stop","session":"v2"})", false},
        {R"({"v":1,"cli":"claude","event":"Stop","session":"nul\u0000"})", false},
        {"\x00\x01\x02garbage", false},
        {"", false},
        {"\n" + valid("after-empty-line"), false},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        ASSERT_EQ(send_raw(bridge.socket(), c.bytes), 0);
        // Each connection adds at most one expected session, from read_agent_message of its bytes,
        // so a second line on the same connection must not show up.
        if (c.delivered) expected.push_back(qm::read_agent_message(c.bytes)->session);
    }
    std::sort(expected.begin(), expected.end());
    bridge.sink.wait_for(expected.size());
    std::this_thread::sleep_for(200ms);  // room for a wrongly delivered message to show up
    EXPECT_EQ(sessions(bridge.sink.events()), expected);
}

TEST(AgentListener, SlowClientIsJudgedAfterTwoSeconds) {
    Bridge bridge("listener-slow");
    ASSERT_EQ(bridge.listen(true).value, Json(nullptr));
    auto start = std::chrono::steady_clock::now();
    // The talker sends a message with no line feed and keeps its connection open; the silent one
    // sends nothing.
    int talker = send_raw(bridge.socket(), valid("slow"), true);
    int silent = send_raw(bridge.socket(), "", true);
    ASSERT_GE(talker, 0);
    ASSERT_GE(silent, 0);
    auto events = bridge.sink.wait_for(1, 6000);
    // The message arrives only once the two-second judgement is made, so at least 1900ms pass.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1900ms);
    EXPECT_EQ(sessions(events), std::vector<std::string>{"slow"});
    // Both connections are then closed by the listener within 3 seconds.
    EXPECT_TRUE(closed_by_listener(talker, 3000ms));
    EXPECT_TRUE(closed_by_listener(silent, 3000ms));
    ::close(talker);
    ::close(silent);
}

TEST(AgentListener, OtherUsersAreDroppedUnread) {
    RuntimeDir run("listener-peer");
    RecordingSink sink;
    TestApp test("listener-peer");
    test.services.events = &sink;
    auto socket = qm::open_agent_socket("default");
    ASSERT_TRUE(socket) << socket.error();
    auto flag = std::make_shared<std::atomic<bool>>(false);
    // The listener expects a peer uid one above this process's effective uid, so this process's
    // own connection counts as another user's.
    auto stranger = qm::AgentListener::start(test.app, std::move(*socket), flag, ::geteuid() + 1);
    int fd = send_raw(run.socket(), valid("stranger") + "\n", true);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(closed_by_listener(fd, 1000ms));
    ::close(fd);
    // A short wait lets a wrongly delivered message reach the sink before the check.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(sink.events().empty());
    // Stopping frees the name for the socket opened again below.
    stranger->stop();

    auto again = qm::open_agent_socket("default");
    ASSERT_TRUE(again) << again.error();
    // Started without an explicit uid, the listener accepts this process's connection.
    auto own = qm::AgentListener::start(test.app, std::move(*again), flag);
    ASSERT_EQ(send_raw(run.socket(), valid("own") + "\n"), 0);
    EXPECT_EQ(sessions(sink.wait_for(1)), std::vector<std::string>{"own"});
    own->stop();
}

TEST(AgentListener, SwitchingOnOffAndTheProjectFlag) {
    Bridge bridge("listener-switch");
    auto repo = qm::test::fresh_dir("listener-switch-repo") / "app";
    std::filesystem::create_directories(repo / ".git");
    std::filesystem::create_directories(repo / "web");
    const std::string with_cwd = ",\"cwd\":\"" + (repo / "web").string() + "\"";

    EXPECT_EQ(bridge.listen(false).value, Json(nullptr));  // off while off
    EXPECT_EQ(bridge.listen(true).value, Json(nullptr));
    auto first = bridge.test.states.agent_pipe.listener.value;
    EXPECT_EQ(bridge.listen(true).value, Json(nullptr));  // no second listener
    EXPECT_EQ(bridge.test.states.agent_pipe.listener.value, first);

    ASSERT_EQ(send_raw(bridge.socket(), valid("plain", with_cwd)), 0);
    auto events = bridge.sink.wait_for(1);
    ASSERT_EQ(events.size(), 1u);
    // With the project flag off, project is null even for a cwd inside a git folder.
    EXPECT_EQ(events[0].second.at("project"), Json(nullptr));

    // On a running bridge only the flag changes; later connections look names up.
    EXPECT_EQ(bridge.listen(true, true).value, Json(nullptr));
    EXPECT_EQ(bridge.test.states.agent_pipe.listener.value, first);
    ASSERT_EQ(send_raw(bridge.socket(), valid("named", with_cwd)), 0);
    ASSERT_EQ(send_raw(bridge.socket(), valid("no-cwd")), 0);
    // wait_for counts every event recorded so far, the first included, so 3 means both new
    // messages arrived.
    events = bridge.sink.wait_for(3);
    ASSERT_EQ(events.size(), 3u);
    for (const auto& [name, payload] : events) {
        std::string session = payload.at("session");
        if (session == "named") {
            // The cwd repo/web lies below "app", which holds .git, and that folder's name is
            // reported.
            EXPECT_EQ(payload.at("project"), "app");
        } else if (session == "no-cwd") {
            EXPECT_EQ(payload.at("project"), Json(nullptr));
        }
    }

    // Off: the socket is gone at once and the name is free for the next start.
    EXPECT_EQ(bridge.listen(false).value, Json(nullptr));
    EXPECT_EQ(bridge.test.states.agent_pipe.listener.value, nullptr);
    // Connecting fails once the listener is off.
    EXPECT_LT(qm::test::connect_to(bridge.socket()), 0);
    EXPECT_EQ(bridge.listen(true).value, Json(nullptr));
    ASSERT_EQ(send_raw(bridge.socket(), valid("again")), 0);
    // The fourth event shows that the restarted listener delivers.
    EXPECT_EQ(bridge.sink.wait_for(4).size(), 4u);
}

TEST(AgentListener, BusyNameAnswersPipeBusy) {
    Bridge bridge("listener-busy");
    // Another process of the same profile holds the name.
    int lock = ::open((bridge.socket() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    auto start = std::chrono::steady_clock::now();
    auto answer = bridge.listen(true);
    EXPECT_EQ(answer.error, "pipe_busy");
    // The answer comes only after about half a second, not at once.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 490ms);
    // A failed start leaves no listener in the state.
    EXPECT_EQ(bridge.test.states.agent_pipe.listener.value, nullptr);
    ::close(lock);

    // A second program of the same profile while the first listens.
    EXPECT_EQ(bridge.listen(true).value, Json(nullptr));
    TestApp second("listener-busy-2");
    // A second app on the same profile is refused with "pipe_busy" while the first listens.
    EXPECT_EQ(second.call("agent_listen", Json{{"on", true}, {"project", false}}).error, "pipe_busy");
    ASSERT_EQ(send_raw(bridge.socket(), valid("still-first")), 0);
    // The first listener keeps delivering after the refused second start.
    EXPECT_EQ(sessions(bridge.sink.wait_for(1)), std::vector<std::string>{"still-first"});
}

TEST(AgentListener, ManyClientsAtOnceAreAllServed) {
    Bridge bridge("listener-many");
    ASSERT_EQ(bridge.listen(true).value, Json(nullptr));
    std::vector<std::thread> clients;
    std::vector<std::string> expected;
    // 64 clients connect at once, each from its own thread, with sessions c100 to c163; because
    // they all have the same length, sorted order equals creation order.
    for (int i = 0; i < 64; ++i) {
        expected.push_back("c" + std::to_string(100 + i));
        clients.emplace_back([&, session = expected.back()] { send_raw(bridge.socket(), valid(session) + "\n"); });
    }
    for (auto& client : clients) client.join();
    EXPECT_EQ(sessions(bridge.sink.wait_for(expected.size())), expected);
}

// Without XDG_RUNTIME_DIR both programs fall back to the same private folder.
TEST(AgentListener, RelayAndListenerAgreeOnTheFallbackFolder) {
    RecordingSink sink;
    TestApp test("listener-fallback", "work");
    test.services.events = &sink;
    auto tmp = qm::test::fresh_dir("listener-fallback-tmp");
    qm::test::ScopedEnv env;
    // With XDG_RUNTIME_DIR unset and TMPDIR pointing at a fresh folder, both sides must use the
    // fallback under TMPDIR.
    env.set("XDG_RUNTIME_DIR", std::nullopt);
    env.set("TMPDIR", tmp.string());
    ASSERT_EQ(test.call("agent_listen", Json{{"on", true}, {"project", false}}).value, Json(nullptr));

    // The fallback folder is named after the real uid and must be private (0700); the socket
    // inside it is named after the profile and is 0600.
    auto folder = tmp / ("quillmarch-" + std::to_string(::getuid()));
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat((folder / "quillmarch-agent-work").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The relay runs as a child process for a codex hook on profile "work", and the hook's JSON is
    // handed to it.
    auto child = qm::test::run_child(qm::test::relay_args({"codex", "--profile", "work"}),
                                     R"({"hook_event_name":"UserPromptSubmit","session_id":"fb","agent_id":"x"})");
    EXPECT_EQ(WEXITSTATUS(child.status), 0);
    auto events = sink.wait_for(1);
    ASSERT_EQ(events.size(), 1u);
    // The delivered event has sub true and a null project, since the project flag is off.
    EXPECT_EQ(events[0].second.dump(),
              R"({"cli":"codex","event":"UserPromptSubmit","session":"fb","sub":true,"kind":"","project":null})");
    // Switched off so that the socket is gone before the temporary folder and environment are
    // restored.
    test.call("agent_listen", Json{{"on", false}, {"project", false}});
}

}  // namespace
