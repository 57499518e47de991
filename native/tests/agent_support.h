#pragma once
// Shared pieces of the agent bridge tests: a private runtime folder, the built relay, a recording
// event sink and raw socket clients and servers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/test_app.h"
#include "lib/socket_path.h"
#include "os/events.h"

extern char** environ;

namespace qm::test {

// Sets environment variables for one test and restores them after.
class ScopedEnv {
public:
    void set(const char* name, std::optional<std::string> value) {
        const char* old = std::getenv(name);
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                ::setenv(it->first, it->second->c_str(), 1);
            else
                ::unsetenv(it->first);
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

// A fresh 0700 folder used as XDG_RUNTIME_DIR for the test and every relay it starts.
struct RuntimeDir {
    std::filesystem::path path;
    ScopedEnv env;
    explicit RuntimeDir(const std::string& name) : path(fresh_dir(name + "-runtime")) {
        std::filesystem::create_directories(path);
        ::chmod(path.c_str(), 0700);
        env.set("XDG_RUNTIME_DIR", path.string());
    }
    std::string socket(const std::string& profile = "default") const {
        return agent_socket::socket_path(path.string(), profile);
    }
};

inline std::filesystem::path relay_binary() {
    const char* dir = std::getenv("QM_BUILD_DIR");
    return std::filesystem::path(dir ? dir : ".") / "quillmarch-hook";
}

// Records every emitted event; `wait_for` blocks until `count` have arrived or the time is up.
class RecordingSink : public os::EventSink {
public:
    void emit(std::string_view event, const Json& payload) override {
        std::lock_guard lock(m_mutex);
        m_events.emplace_back(std::string(event), payload);
        m_changed.notify_all();
    }
    std::vector<std::pair<std::string, Json>> wait_for(std::size_t count, int timeout_ms = 5000) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return m_events.size() >= count; });
        return m_events;
    }
    std::vector<std::pair<std::string, Json>> events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<std::string, Json>> m_events;
};

inline int connect_to(const std::string& path) {
    sockaddr_un address{};
    if (!agent_socket::fill_address(path, address)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Writes `bytes` on a fresh connection and closes it (unless `keep_open`, then returns the fd).
inline int send_raw(const std::string& path, std::string_view bytes, bool keep_open = false) {
    int fd = connect_to(path);
    if (fd < 0) return -1;
    while (!bytes.empty()) {
        ssize_t put = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (put <= 0) break;
        bytes.remove_prefix(std::size_t(put));
    }
    if (keep_open) return fd;
    ::close(fd);
    return 0;
}

struct ChildResult {
    int status = -1;
    double seconds = 0;
};

// Runs `argv` with `input` on standard input (closed after writing) and waits for it.
inline ChildResult run_child(const std::vector<std::string>& argv, std::string_view input) {
    ::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (rc != 0) {
        ::close(fds[1]);
        return {};
    }
    while (!input.empty()) {
        ssize_t put = ::write(fds[1], input.data(), input.size());
        if (put <= 0) break;
        input.remove_prefix(std::size_t(put));
    }
    ::close(fds[1]);
    ChildResult result;
    ::waitpid(pid, &result.status, 0);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

inline std::vector<std::string> relay_args(std::vector<std::string> args) {
    args.insert(args.begin(), relay_binary().string());
    return args;
}

// A plain listening socket standing in for the program, to see the relay's exact bytes.
class CaptureServer {
public:
    explicit CaptureServer(const std::string& path, int backlog = 16) : m_path(path) {
        sockaddr_un address{};
        agent_socket::fill_address(path, address);
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::unlink(path.c_str());
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(m_fd, backlog), 0);
    }
    ~CaptureServer() {
        ::close(m_fd);
        ::unlink(m_path.c_str());
    }
    // Everything one pending client wrote (it has ended); none when nobody connected.
    std::optional<std::string> take(int timeout_ms = 0) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) != 1) return std::nullopt;
        int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return std::nullopt;
        std::string got;
        char buffer[4096];
        for (ssize_t n; (n = ::read(client, buffer, sizeof buffer)) > 0;) got.append(buffer, std::size_t(n));
        ::close(client);
        return got;
    }
    int fd() const { return m_fd; }

private:
    std::string m_path;
    int m_fd = -1;
};

}  // namespace qm::test
