// The relay binary as an agent runs it: exact bytes on the socket, profile choice, and the cases in
// which it sends nothing. Every run must end with exit code 0.
#include <pty.h>
#include <sys/resource.h>

#include "agent_support.h"

namespace {

using qm::test::CaptureServer;
using qm::test::relay_args;
using qm::test::run_child;
using qm::test::RuntimeDir;

// Arguments passed to the relay, the bytes fed on its standard input, and the exact line the
// capture server should receive.
struct LineCase {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::optional<std::string> line;  // none: nothing is sent
};

// Keys are written in alphabetical order, sub is a bare boolean, v is 1 and the line ends in a
// newline. Values are inserted as given, so callers pass them already JSON-escaped.
std::string msg(std::string_view cli, std::string_view cwd, std::string_view event, std::string_view kind,
                std::string_view session, bool sub) {
    return "{\"cli\":\"" + std::string(cli) + "\",\"cwd\":\"" + std::string(cwd) + "\",\"event\":\"" +
           std::string(event) + "\",\"kind\":\"" + std::string(kind) + "\",\"session\":\"" + std::string(session) +
           "\",\"sub\":" + (sub ? "true" : "false") + ",\"v\":1}\n";
}

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// From an object the relay reads hook_event_name as event, session_id, cwd, notification_type as
// kind, and agent_id, where only a non-empty id sets sub. The five-element array form maps the
// same fields by position: event, session, cwd, agent id, kind. In the array case, null gives an
// empty cwd and "x" sets sub.
TEST(Relay, LinesForHookEvents) {
    RuntimeDir run("relay-lines");
    CaptureServer server(run.socket());
    const std::string euro = "\xE2\x82\xAC";
    // Limits by byte count: an event over 64 bytes drops the message, while session, cwd and kind
    // are cut at 128, 1024 and 64 bytes, only on character boundaries. For example, 100 three-byte
    // characters keep 42 (126 bytes). Any strictness failure sends nothing, even inside unknown
    // keys: a duplicate key (also when spelled with an escape), a bad escape, a lone surrogate, a
    // leading zero, a byte-order mark, trailing text, a wrong type or invalid UTF-8. The agent
    // argument must be one of the two lower-case names.
    const LineCase cases[] = {
        {"example",
         {"claude"},
         R"({"hook_event_name":"Stop","session_id":"s1","cwd":"C:\\work\\app"})",
         msg("claude", R"(C:\\work\\app)", "Stop", "", "s1", false)},
        {"event only", {"claude"}, R"({"hook_event_name":"Stop"})", msg("claude", "", "Stop", "", "", false)},
        {"codex sub-agent",
         {"codex"},
         R"({"hook_event_name":"Notification","session_id":"c-9","cwd":"/w/p","agent_id":"a1","notification_type":"idle_prompt"})",
         msg("codex", "/w/p", "Notification", "idle_prompt", "c-9", true)},
        {"empty agent id, null session",
         {"claude"},
         R"({"hook_event_name":"Stop","agent_id":"","session_id":null})",
         msg("claude", "", "Stop", "", "", false)},
        {"array form",
         {"claude"},
         R"( ["PostToolUse","s2",null,"x","k"] )",
         msg("claude", "", "PostToolUse", "k", "s2", true)},
        {"unknown keys skipped at any depth",
         {"claude"},
         "\t{\"tool_input\":{\"a\":[1,{\"hook_event_name\":5}],\"b\":null},\"hook_event_name\":\"SessionStart\","
         "\"session_id\":\"s\",\"n\":1.5}\n",
         msg("claude", "", "SessionStart", "", "s", false)},
        {"escapes",
         {"claude"},
         R"({"hook_event_name":"Stop","session_id":"a\"b\\c\u0001\u001f\b\f\n\r\t\u007f\u00e9\u2028"})",
         msg("claude", "", "Stop", "", "a\\\"b\\\\c\\u0001\\u001f\\b\\f\\n\\r\\t\x7f\xC3\xA9\xE2\x80\xA8", false)},
        {"64-byte event",
         {"claude"},
         "{\"hook_event_name\":\"" + std::string(64, 'E') + "\"}",
         msg("claude", "", std::string(64, 'E'), "", "", false)},
        {"empty event", {"claude"}, R"({"hook_event_name":""})", msg("claude", "", "", "", "", false)},
        {"session cut at 128",
         {"claude"},
         "{\"hook_event_name\":\"Stop\",\"session_id\":\"" + std::string(200, 's') + "\"}",
         msg("claude", "", "Stop", "", std::string(128, 's'), false)},
        {"three-byte characters cut whole",
         {"claude"},
         "{\"hook_event_name\":\"Stop\",\"session_id\":\"" + repeat(euro, 100) + "\"}",
         msg("claude", "", "Stop", "", repeat(euro, 42), false)},
        {"cwd cut at 1024",
         {"claude"},
         "{\"hook_event_name\":\"Stop\",\"cwd\":\"/" + std::string(1100, 'c') + "\"}",
         msg("claude", "/" + std::string(1023, 'c'), "Stop", "", "", false)},
        {"kind cut before a two-byte character",
         {"claude"},
         "{\"hook_event_name\":\"Stop\",\"notification_type\":\"" + std::string(63, 'k') + "\xC3\xA9z\"}",
         msg("claude", "", "Stop", std::string(63, 'k'), "", false)},
        {"65-byte event", {"claude"}, "{\"hook_event_name\":\"" + std::string(65, 'E') + "\"}", std::nullopt},
        {"3000-byte event", {"claude"}, "{\"hook_event_name\":\"" + std::string(3000, 'E') + "\"}", std::nullopt},
        {"long cwd cut at 1024",
         {"claude"},
         "{\"hook_event_name\":\"Stop\",\"cwd\":\"" + std::string(5000, 'c') + "\"}",
         msg("claude", std::string(1024, 'c'), "Stop", "", "", false)},
        {"key twice, once escaped",
         {"claude"},
         R"({"hook_event_name":"Stop","\u0068ook_event_name":"Stop"})",
         std::nullopt},
        {"bad escape in an unknown key's value", {"claude"}, R"({"hook_event_name":"Stop","x":["\q"]})", std::nullopt},
        {"lone surrogate in an unknown value", {"claude"}, R"({"hook_event_name":"Stop","x":"\udc00"})", std::nullopt},
        {"leading zero in an unknown number", {"claude"}, R"({"hook_event_name":"Stop","x":01})", std::nullopt},
        {"byte-order mark", {"claude"}, "\xEF\xBB\xBF{\"hook_event_name\":\"Stop\"}", std::nullopt},
        {"no event", {"claude"}, R"({"session_id":"s"})", std::nullopt},
        {"key twice", {"claude"}, R"({"hook_event_name":"Stop","hook_event_name":"Stop"})", std::nullopt},
        {"unknown key twice", {"claude"}, R"({"hook_event_name":"Stop","x":1,"x":2})", std::nullopt},
        {"number as session", {"claude"}, R"({"hook_event_name":"Stop","session_id":7})", std::nullopt},
        {"object as cwd", {"claude"}, R"({"hook_event_name":"Stop","cwd":{}})", std::nullopt},
        {"text after the object", {"claude"}, R"({"hook_event_name":"Stop"} x)", std::nullopt},
        {"second object", {"claude"}, R"({"hook_event_name":"Stop"}{})", std::nullopt},
        {"array of four", {"claude"}, R"(["Stop","s",null,null])", std::nullopt},
        {"array of six", {"claude"}, R"(["Stop","s",null,null,null,null])", std::nullopt},
        {"array with a number", {"claude"}, R"(["Stop","s",null,1,null])", std::nullopt},
        {"bare string", {"claude"}, R"("Stop")", std::nullopt},
        {"invalid UTF-8", {"claude"}, "{\"hook_event_name\":\"Stop\",\"session_id\":\"\xC3\x28\"}", std::nullopt},
        {"empty input", {"claude"}, "", std::nullopt},
        {"no argument", {}, R"({"hook_event_name":"Stop"})", std::nullopt},
        {"agent name in other case", {"Claude"}, R"({"hook_event_name":"Stop"})", std::nullopt},
        {"other agent", {"gemini"}, R"({"hook_event_name":"Stop"})", std::nullopt},
    };
    // One server serves every case; SCOPED_TRACE tags any failure with the case name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto child = run_child(relay_args(c.args), c.input);
        ASSERT_TRUE(WIFEXITED(child.status));
        // Status 0 is required even for the cases that send nothing.
        EXPECT_EQ(WEXITSTATUS(child.status), 0);
        EXPECT_EQ(server.take(), c.line);
    }
}

// The last accepted "--profile VALUE" pair wins. A rejected value, such as one with upper-case
// letters or longer than 32 bytes, keeps the earlier choice: "a" then "Bad" gives "a". The
// "--profile=work" form is not recognised, and a trailing "--profile" with no value is ignored.
TEST(Relay, ProfileChoice) {
    RuntimeDir run("relay-profiles");
    const std::string p32(32, 'p');
    struct Case {
        std::vector<std::string> args;
        std::string profile;
    };
    const Case cases[] = {
        {{"claude"}, "default"},
        {{"claude", "--profile", "work"}, "work"},
        {{"claude", "--profile", "Work"}, "default"},
        {{"claude", "--profile", std::string(33, 'p')}, "default"},
        {{"claude", "--profile", p32}, p32},
        {{"claude", "--profile", "a", "--profile", "b"}, "b"},
        {{"claude", "--profile", "a", "--profile", "Bad"}, "a"},
        // The value is taken whatever it looks like, and "--profile" itself passes the name rule.
        {{"claude", "--profile", "--profile", "x"}, "--profile"},
        {{"claude", "--profile", "UPPER", "x", "--profile", "x"}, "x"},
        {{"claude", "--profile=work"}, "default"},
        {{"claude", "x", "--profile", "w_1-z", "--profile"}, "w_1-z"},
    };
    // One server per profile a case can pick, so the test sees exactly which socket got the line.
    std::vector<std::unique_ptr<CaptureServer>> servers;
    std::vector<std::string> names = {"default", "work", "b", "a", "w_1-z", p32, "x", "--profile"};
    for (const auto& name : names) servers.push_back(std::make_unique<CaptureServer>(run.socket(name)));
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        auto child = run_child(relay_args(c.args), R"({"hook_event_name":"Stop"})");
        EXPECT_EQ(WEXITSTATUS(child.status), 0);
        // Only the expected profile's server may hold a line; every other must hold none.
        for (std::size_t i = 0; i < names.size(); ++i) {
            auto got = servers[i]->take();
            EXPECT_EQ(got.has_value(), names[i] == c.profile) << names[i];
        }
    }
}

// A relay that would read a terminal or a pipe nobody closes would hang the agent.
TEST(Relay, LeavesInputUnreadWhenItMustNot) {
    // The three cases are a terminal on stdin with a valid agent name, and a pipe whose write end
    // stays open here, run with no argument or with the wrong-case name.
    RuntimeDir run("relay-unread");
    CaptureServer server(run.socket());
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int open_pipe[2];
    ASSERT_EQ(::pipe(open_pipe), 0);
    struct Case {
        std::vector<std::string> args;
        int input;
    };
    const Case cases[] = {{{"claude"}, slave}, {{}, open_pipe[0]}, {{"Claude"}, open_pipe[0]}};
    for (const auto& c : cases) {
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, c.input, 0);
        // The first element of relay_args is the program that posix_spawn runs.
        auto argv = relay_args(c.args);
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        pid_t pid;
        ASSERT_EQ(::posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ), 0);
        ::posix_spawn_file_actions_destroy(&actions);
        int status = -1;
        // Polls up to 500 times at 10 ms, about five seconds, before treating the relay as stuck.
        for (int i = 0; i < 500 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) ::usleep(10'000);
        // A child still running at that point is killed and reaped before the failure is recorded.
        if (!WIFEXITED(status)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "relay waited for its input";
        }
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    // None of the three runs may reach the server.
    EXPECT_EQ(server.take(), std::nullopt);
    // The pty master and the pipe's write end are closed only here, so no case ever sees end of
    // input.
    for (int fd : {master, slave, open_pipe[0], open_pipe[1]}) ::close(fd);
}

TEST(Relay, InputPastTheCapIsConsumedAndNotParsed) {
    RuntimeDir run("relay-cap");
    CaptureServer server(run.socket());
    // 32 << 20 is 33,554,432 bytes.
    const std::size_t cap = 32u << 20;
    std::string head = R"({"hook_event_name":"Stop","pad":")";
    // Exactly at the cap: parsed and sent.
    std::string fits = head + std::string(cap - head.size() - 2, 'x') + "\"}";
    ASSERT_EQ(fits.size(), cap);
    auto child = run_child(relay_args({"claude"}), fits);
    EXPECT_EQ(WEXITSTATUS(child.status), 0);
    EXPECT_EQ(server.take(), msg("claude", "", "Stop", "", "", false));
    // One byte more: the kept part is cut JSON, the rest is drained (the writer finishes).
    std::string over = head + std::string(cap - head.size() - 1, 'x') + "\"}";
    child = run_child(relay_args({"claude"}), over);
    EXPECT_EQ(WEXITSTATUS(child.status), 0);
    EXPECT_EQ(server.take(), std::nullopt);
}

// The relay's peak resident memory for `head` followed by `filler` up to `size` bytes. The input is
// written piece by piece and the child is forked, not spawned: a child that shares this process's
// memory until its exec would count this process's peak as its own.
std::size_t relay_peak(const std::string& head, char filler, std::size_t size) {
    int fds[2];
    // O_CLOEXEC keeps the parent's write end out of the exec'd relay; only the dup2 copy on fd 0
    // survives, so closing the write end here gives the relay end of input.
    if (::pipe2(fds, O_CLOEXEC) != 0) return 0;
    auto argv = relay_args({"claude"});
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[0], 0);
        ::execl(argv[0].c_str(), argv[0].c_str(), argv[1].c_str(), nullptr);
        ::_exit(127);
    }
    ::close(fds[0]);
    std::string piece = head;
    // Each piece is 1 MiB: the head padded with filler. After the first write the piece becomes
    // all filler, so the head appears once at the start.
    piece.resize(1u << 20, filler);
    for (std::size_t left = size; left > 0 && pid > 0;) {
        std::size_t n = std::min(left, piece.size());
        // A short or failed write stops the feeding; the wait below still collects the child.
        if (::write(fds[1], piece.data(), n) != ssize_t(n)) break;
        left -= n;
        piece.assign(piece.size(), filler);
    }
    ::close(fds[1]);
    int status = -1;
    rusage usage{};
    // Any failure returns 0, which callers reject with ASSERT_GT. ru_maxrss is in kilobytes, hence
    // the multiply by 1024.
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
    return std::size_t(usage.ru_maxrss) * 1024;
}

// Far more input than is kept, in the shapes that make a general parser hold many copies of one
// long token: the relay's memory stays near the kept part whatever follows.
TEST(Relay, HugeInputKeepsMemoryNearTheCap) {
    RuntimeDir run("relay-huge");
    CaptureServer server(run.socket());
    // With size 30 the first write is the 26-byte object plus four spaces, a valid input that must
    // produce the usual line.
    const std::size_t baseline = relay_peak(R"({"hook_event_name":"Stop"})", ' ', 30);
    ASSERT_GT(baseline, 0u);
    ASSERT_EQ(server.take(), msg("claude", "", "Stop", "", "", false));
    struct Case {
        const char* name;
        std::string head;
        char filler;
    };
    const Case cases[] = {
        {"one endless string", R"({"hook_event_name":"Stop","pad":")", 'x'},
        {"endless white space", R"({"hook_event_name":"Stop")", ' '},
        {"endless nesting", R"({"hook_event_name":"Stop","pad":)", '['},
        {"no JSON at all", "", 'x'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 100 MiB of input, a bit over three times the cap, must keep the peak below the baseline
        // plus 40 MiB.
        std::size_t peak = relay_peak(c.head, c.filler, 100u << 20);
        ASSERT_GT(peak, 0u);
        // The 32 MiB kept and little else.
        EXPECT_LT(peak, baseline + (40u << 20));
    }
    // Every huge input exceeds the cap, so none of them produces a line.
    EXPECT_EQ(server.take(), std::nullopt);
}

TEST(Relay, NoListenerOrBusyListenerEndsQuietly) {
    RuntimeDir run("relay-busy");
    // Nobody listening: ends at once.
    auto child = run_child(relay_args({"claude"}), R"({"hook_event_name":"Stop"})");
    EXPECT_EQ(WEXITSTATUS(child.status), 0);

    // A full accept queue is retried for about 60 ms, then given up.
    CaptureServer server(run.socket(), 0);
    // This connection stays open while the relay runs, so the relay finds the accept queue full.
    int queued = qm::test::connect_to(run.socket());
    ASSERT_GE(queued, 0);
    child = run_child(relay_args({"claude"}), R"({"hook_event_name":"Stop"})");
    EXPECT_EQ(WEXITSTATUS(child.status), 0);
    // At least 0.060 seconds elapsed shows that the relay retried before giving up.
    EXPECT_GE(child.seconds, 0.060);
    ::close(queued);
}

// Another user could create the fallback folder first; the relay must not talk into it.
TEST(Relay, RefusesFolderOpenToOthers) {
    RuntimeDir run("relay-open-folder");
    CaptureServer server(run.socket());
    ::chmod(run.path.c_str(), 0755);
    auto child = run_child(relay_args({"claude"}), R"({"hook_event_name":"Stop"})");
    EXPECT_EQ(WEXITSTATUS(child.status), 0);
    EXPECT_EQ(server.take(), std::nullopt);
}

}  // namespace
