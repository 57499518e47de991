// The agent bridge under load: 10,000 connections, 1,000 of them malformed, through the real
// listener. Every valid message must reach the page once and every bad one must be dropped.
//
//   bench_agent_listener [RELAY]     relay processes, then raw socket clients
//   bench_agent_listener --serve S   only listen, for S seconds or until SIGTERM (for bench/relay.sh),
//                                    then print the number of events
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "agent/selftest.h"
#include "app/commands.h"
#include "lib/app.h"
#include "lib/command_table.h"
#include "lib/runtime_folder.h"
#include "lib/socket_path.h"
#include "os/events.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int total = 10'000;
constexpr int malformed_every = 10;  // 1,000 of 10,000
constexpr std::size_t in_flight = 64;

class CountingSink : public qm::os::EventSink {
public:
    void emit(std::string_view, const qm::Json& payload) override {
        std::lock_guard lock(m_mutex);
        m_sessions.push_back(payload.at("session").get<std::string>());
    }
    std::vector<std::string> sessions() {
        std::lock_guard lock(m_mutex);
        return m_sessions;
    }
    std::size_t count() {
        std::lock_guard lock(m_mutex);
        return m_sessions.size();
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_sessions;
};

struct Answer : qm::Responder {
    std::atomic<bool> done{false};
    std::string error;
    void resolve(qm::Json) override { done = true; }
    void reject(std::string message) override {
        error = std::move(message);
        done = true;
    }
};

struct Bridge {
    qm::ManagedStates states;
    qm::os::Services services;
    CountingSink sink;
    qm::App app{states, services, "bench"};
    qm::CommandTable table = qm::build_command_table();

    Bridge() {
        qm::init_managed_states(states, "default", "/tmp", false, std::nullopt);
        services.events = &sink;
    }
    bool listen(bool on) {
        auto answer = std::make_shared<Answer>();
        table.handle(app, {"agent_listen", qm::Json{{"on", on}, {"project", false}}, answer, nullptr});
        while (!answer->done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!answer->error.empty()) std::fprintf(stderr, "agent_listen: %s\n", answer->error.c_str());
        return answer->error.empty();
    }
};

std::string session_of(int i) { return "s" + std::to_string(i); }

// The relay sends all of these; the listener must drop them.
std::string relay_input(int i) {
    std::string session = session_of(i);
    if (i % malformed_every != 0)
        return R"({"hook_event_name":"PostToolUse","session_id":")" + session + R"(","cwd":"/w/app"})";
    switch ((i / malformed_every) % 3) {
        case 0:
            return R"({"hook_event_name":"Bogus","session_id":")" + session + "\"}";
        case 1:
            return R"({"hook_event_name":"Stop","session_id":"tab\t)" + session + "\"}";
        default:
            return R"({"hook_event_name":"Stop","session_id":"","cwd":")" + session + "\"}";
    }
}

std::string raw_message(int i) {
    std::string session = session_of(i);
    if (i % malformed_every != 0)
        return R"({"cli":"claude","cwd":"/w/app","event":"Stop","kind":"","session":")" + session +
               R"(","sub":false,"v":1})"
               "\n";
    switch ((i / malformed_every) % 3) {
        case 0:
            return "\x01garbage " + session;
        case 1:
            return R"({"cli":"claude","event":"Stop","session":")" + session + "\",\"v\":1";
        default:
            return R"({"cli":"claude","event":"Stop","session":")" + session + R"(","v":1,"x":")" +
                   std::string(5000, 'x') + "\"}";
    }
}

pid_t spawn_relay(const std::string& relay, const std::string& input) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    std::string cli = "claude";
    char* argv[] = {const_cast<char*>(relay.c_str()), cli.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, relay.c_str(), &actions, nullptr, argv, environ) != 0) pid = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (::write(fds[1], input.data(), input.size()) < 0) {
    }
    ::close(fds[1]);
    return pid;
}

void send_raw(const std::string& path, const std::string& bytes) {
    sockaddr_un address{};
    qm::agent_socket::fill_address(path, address);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) {
    }
    ::close(fd);
}

// Waits for every valid message, then a moment longer so a wrongly kept bad one would show.
bool check(const char* name, Bridge& bridge, std::size_t before, Clock::time_point start) {
    const std::size_t valid = total - total / malformed_every;
    while (bridge.sink.count() < before + valid && Clock::now() - start < std::chrono::seconds(120))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto all = bridge.sink.sessions();
    std::vector<std::string> got(all.begin() + long(before), all.end());
    std::set<std::string> unique(got.begin(), got.end());
    bool ok = got.size() == valid && unique.size() == valid;
    for (int i = 0; i < total; i += malformed_every) ok = ok && !unique.contains(session_of(i));
    std::printf("%-16s %d connections (%d malformed): %zu delivered, %zu distinct, %s; %.3f s, %.0f messages/s\n", name,
                total, total / malformed_every, got.size(), unique.size(), ok ? "correct" : "WRONG", seconds,
                total / seconds);
    return ok;
}

bool run_relays(Bridge& bridge, const std::string& relay) {
    std::size_t before = bridge.sink.count();
    std::deque<pid_t> running;
    auto start = Clock::now();
    for (int i = 0; i < total; ++i) {
        if (running.size() >= in_flight) {
            ::waitpid(running.front(), nullptr, 0);
            running.pop_front();
        }
        pid_t pid = spawn_relay(relay, relay_input(i));
        if (pid > 0) running.push_back(pid);
    }
    for (pid_t pid : running) ::waitpid(pid, nullptr, 0);
    return check("relay processes", bridge, before, start);
}

bool run_raw(Bridge& bridge) {
    std::size_t before = bridge.sink.count();
    auto folder = qm::choose_runtime_folder();
    if (!folder) return false;
    std::string path = qm::agent_socket::socket_path(folder->path.string(), "default");
    auto start = Clock::now();
    std::vector<std::thread> clients;
    constexpr int threads = 8;
    for (int t = 0; t < threads; ++t)
        clients.emplace_back([&, t] {
            for (int i = t; i < total; i += threads) send_raw(path, raw_message(i));
        });
    for (auto& client : clients) client.join();
    return check("raw clients", bridge, before, start);
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    // Blocked before any thread starts, so only the wait below sees the stop signal.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    Bridge bridge;
    if (!bridge.listen(true)) return 1;
    if (argc == 3 && std::string(argv[1]) == "--serve") {
        timespec limit{std::stoi(argv[2]), 0};
        ::sigtimedwait(&stop, nullptr, &limit);
        std::printf("%zu\n", bridge.sink.count());
        std::fflush(stdout);
        std::_Exit(0);
    }
    std::string relay =
        argc > 1 ? argv[1] : (qm::own_executable_path()->parent_path().parent_path() / "quillmarch-hook").string();
    bool ok = run_relays(bridge, relay);
    ok = run_raw(bridge) && ok;
    bridge.listen(false);
    std::fflush(stdout);
    // The managed states outlive the runtime in the program; here they would not.
    std::_Exit(ok ? 0 : 1);
}
