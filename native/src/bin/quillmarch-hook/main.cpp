// quillmarch-hook: run by a coding agent once per hook event. Reads the event from standard input
// and hands one line to the running program's agent bridge. It never prints, never logs and always
// ends with 0: whatever goes wrong here must not disturb the agent.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "arguments.h"
#include "hook_input.h"
#include "lib/socket_path.h"
#include "pipe_message.h"

namespace {

constexpr std::size_t max_input_bytes = 32u << 20;
constexpr long busy_window_ms = 60;
constexpr long busy_pause_ms = 5;

// Reads standard input to its end, keeping at most `max_input_bytes`. None on a read error.
std::optional<std::string> read_input() {
    std::string kept;
    // One allocation for the whole cap: growing by copies would hold two buffers at once. Pages
    // are only touched as input arrives.
    kept.reserve(max_input_bytes);
    std::size_t chunk = 16 * 1024;
    while (kept.size() < max_input_bytes) {
        std::size_t want = std::min(chunk, max_input_bytes - kept.size());
        std::size_t old = kept.size();
        kept.resize(old + want);
        ssize_t got = ::read(STDIN_FILENO, kept.data() + old, want);
        kept.resize(old + (got > 0 ? std::size_t(got) : 0));
        if (got == 0) return kept;
        if (got < 0 && errno != EINTR) return std::nullopt;
        chunk = std::min<std::size_t>(chunk * 2, 1u << 20);
    }
    // Past the cap the rest is read and dropped, so the writer never blocks on a full pipe.
    char sink[8192];
    for (;;) {
        ssize_t got = ::read(STDIN_FILENO, sink, sizeof sink);
        if (got == 0 || (got < 0 && errno != EINTR)) break;
    }
    return kept;
}

long elapsed_ms(const timespec& since) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - since.tv_sec) * 1000 + (now.tv_nsec - since.tv_nsec) / 1'000'000;
}

// Connects to the listener at `address`; a full accept queue is the busy pipe and is retried
// briefly. -1 when nobody listens there (or it stayed busy), and `listened` tells which.
int connect_at(const sockaddr_un& address, bool& listened) {
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return -1;
        int rc;
        do rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        while (rc != 0 && errno == EINTR);
        if (rc == 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        int error = errno;
        ::close(fd);
        listened = error == EAGAIN;
        if (error != EAGAIN || elapsed_ms(start) >= busy_window_ms) return -1;
        timespec pause{0, busy_pause_ms * 1'000'000};
        while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
    }
}

// Tries the private socket folders in the program's order; the first listener wins. A busy one
// ends the search: the program listens in one folder only.
int connect_listener(const std::string& profile) {
    for (const std::string& folder : qm::agent_socket::runtime_folders()) {
        if (!qm::agent_socket::is_private_folder(folder)) continue;
        sockaddr_un address{};
        if (!qm::agent_socket::fill_address(qm::agent_socket::socket_path(folder, profile), address)) continue;
        bool listened = false;
        int fd = connect_at(address, listened);
        if (fd >= 0 || listened) return fd;
    }
    return -1;
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t put = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data.remove_prefix(std::size_t(put));
    }
    return true;
}

void relay(int argc, char** argv) {
    auto args = qm::hook::parse_relay_args(argc, argv);
    if (!args) return;
    // An interactive terminal means nobody piped an event in; reading would hang the user.
    if (::isatty(STDIN_FILENO)) return;
    auto input = read_input();
    if (!input) return;
    auto event = qm::hook::parse_hook_in(*input);
    if (!event || !event->hook_event_name || event->hook_event_name->size() > qm::hook::max_event_bytes) return;
    std::string line = qm::hook::build_pipe_message(args->cli, *event);
    int fd = connect_listener(args->profile);
    if (fd < 0) return;
    write_all(fd, line);
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    try {
        relay(argc, argv);
    } catch (...) {
    }
    return 0;
}
