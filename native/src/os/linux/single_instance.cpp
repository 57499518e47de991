// The single-instance guard: a lock file held with flock by the running instance and a Unix socket
// beside it on which later starts hand over their arguments. Both live in the user's private
// runtime folder; the socket is 0600 and every peer's user id is checked as well.
#include "os/single_instance.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "os/linux/single_instance_message.h"

namespace qm::os {

namespace {

using namespace std::chrono_literals;

// A later start has this long, from its connection, to deliver its message; peers are served side
// by side, so a slow or stuck one costs only its own connection.
constexpr auto peer_timeout = 2s;
// Connections served at once; a further one pushes out the oldest, which has waited longest.
constexpr std::size_t max_peers = 32;
// How long a later start waits for the first to start listening and to confirm.
constexpr auto handover_timeout = 5s;
constexpr unsigned char ack = 1;

std::string os_error(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    void reset(int fd = -1) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

bool valid_name(const std::string& name) {
    if (name.empty() || name.size() > 64 || name.front() == '.') return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
    return true;
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof address.sun_path) return fail("single instance: socket path too long");
    std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
    return address;
}

bool peer_is_us(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
           peer.uid == ::geteuid();
}

void set_timeouts(int fd, std::chrono::milliseconds limit) {
    timeval tv{static_cast<time_t>(limit.count() / 1000), static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool read_exact(int fd, unsigned char* data, std::size_t size) {
    while (size > 0) {
        ssize_t got = ::recv(fd, data, size, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        data += got;
        size -= std::size_t(got);
    }
    return true;
}

bool write_all(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        size -= std::size_t(sent);
    }
    return true;
}

// One connection of a later start, read as its bytes come: the header, then the body it announces.
class Peer {
public:
    Peer(Fd fd, std::chrono::steady_clock::time_point deadline) : m_fd(std::move(fd)), m_deadline(deadline) {}

    int fd() const { return m_fd.get(); }
    std::chrono::steady_clock::time_point deadline() const { return m_deadline; }

    // Takes what has arrived. Answers the start once the message is whole and well-formed (it is
    // then confirmed), nullopt while more is due; `done` tells that the connection is finished.
    std::optional<SecondStart> read(bool& done) {
        done = true;
        for (;;) {
            const std::size_t want = m_body ? instance_header_size + *m_body : instance_header_size;
            if (m_bytes.size() == want) break;
            const std::size_t at = m_bytes.size();
            m_bytes.resize(want);
            const ssize_t got = ::recv(m_fd.get(), m_bytes.data() + at, want - at, 0);
            const int error = errno;
            m_bytes.resize(at + std::size_t(std::max<ssize_t>(got, 0)));
            if (got < 0 && error == EINTR) continue;
            if (got < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
                done = false;
                return std::nullopt;
            }
            if (got <= 0) return std::nullopt;
            if (!m_body && m_bytes.size() == instance_header_size) {
                m_body = instance_body_size(m_bytes);
                if (!m_body) return std::nullopt;
            }
        }
        auto start = decode_second_start(std::span(m_bytes).subspan(instance_header_size));
        // A fresh socket's send buffer takes the one byte at once.
        if (start) ::send(m_fd.get(), &ack, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        return start;
    }

private:
    Fd m_fd;
    std::chrono::steady_clock::time_point m_deadline;
    std::vector<unsigned char> m_bytes;
    std::optional<std::size_t> m_body;
};

class LinuxGuard : public SingleInstanceGuard {
public:
    LinuxGuard(Fd lock, Fd listener, Fd wake_read, Fd wake_write, std::filesystem::path socket_path,
               std::function<void(SecondStart)> on_second_start)
        : m_lock(std::move(lock)),
          m_listener(std::move(listener)),
          m_wake_read(std::move(wake_read)),
          m_wake_write(std::move(wake_write)),
          m_socket_path(std::move(socket_path)),
          m_on_second_start(std::move(on_second_start)) {
        m_thread = std::thread([this] { serve(); });
    }

    ~LinuxGuard() override {
        const unsigned char stop = 0;
        while (::write(m_wake_write.get(), &stop, 1) < 0 && errno == EINTR) {
        }
        m_thread.join();
        // Still ours: the lock, held until the end, keeps any other process from binding here.
        ::unlink(m_socket_path.c_str());
    }

private:
    void serve() {
        std::vector<Peer> peers;
        std::vector<pollfd> fds;
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            std::erase_if(peers, [now](const Peer& peer) { return peer.deadline() <= now; });
            fds.assign({{m_listener.get(), POLLIN, 0}, {m_wake_read.get(), POLLIN, 0}});
            int wait = -1;
            for (const auto& peer : peers) {
                fds.push_back({peer.fd(), POLLIN, 0});
                auto left = std::chrono::ceil<std::chrono::milliseconds>(peer.deadline() - now).count();
                wait = wait < 0 ? int(left) : std::min(wait, int(left));
            }
            if (::poll(fds.data(), fds.size(), wait) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            // Read the peers first: accepting may push out the oldest and move the others.
            for (std::size_t i = peers.size(); i-- > 0;) {
                if (!fds[2 + i].revents) continue;
                bool done = false;
                auto start = peers[i].read(done);
                if (done) peers.erase(peers.begin() + std::ptrdiff_t(i));
                if (start) hand_on(std::move(*start));
            }
            if (fds[0].revents & POLLIN) accept_peer(peers);
        }
    }

    void accept_peer(std::vector<Peer>& peers) {
        Fd fd(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd || !peer_is_us(fd.get())) return;
        // In the order they came: the first has waited longest.
        if (peers.size() >= max_peers) peers.erase(peers.begin());
        peers.emplace_back(std::move(fd), std::chrono::steady_clock::now() + peer_timeout);
    }

    void hand_on(SecondStart start) {
        try {
            m_on_second_start(std::move(start));
        } catch (...) {
            // A failing hand-over must not end the listener.
        }
    }

    Fd m_lock, m_listener, m_wake_read, m_wake_write;
    std::filesystem::path m_socket_path;
    std::function<void(SecondStart)> m_on_second_start;
    std::thread m_thread;
};

Result<Fd> listen_at(const std::filesystem::path& path) {
    sockaddr_un address = QM_TRY(socket_address(path));
    // A socket left by an instance that died; the lock we hold says nobody listens on it.
    ::unlink(path.c_str());
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return fail("single instance: " + os_error(errno));
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(fd.get(), SOMAXCONN) != 0)
        return fail("single instance: " + os_error(errno));
    return fd;
}

// Hands `self` to the running instance; waits while it is still starting to listen.
Status hand_over(const std::filesystem::path& path, const SecondStart& self) {
    sockaddr_un address = QM_TRY(socket_address(path));
    const auto deadline = std::chrono::steady_clock::now() + handover_timeout;
    for (;;) {
        Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd) return fail("single instance: " + os_error(errno));
        // Also bounds the connect itself, which waits while the listener's queue is full.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        set_timeouts(fd.get(), std::max(left, std::chrono::milliseconds(1)));
        if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            if (!peer_is_us(fd.get())) return fail("single instance: the socket belongs to another user");
            auto message = encode_second_start(self);
            unsigned char answer = 0;
            if (!write_all(fd.get(), message.data(), message.size()) || !read_exact(fd.get(), &answer, 1) ||
                answer != ack)
                return fail("single instance: the running instance did not take the start");
            return {};
        }
        int error = errno;
        if ((error != ENOENT && error != ECONNREFUSED && error != EAGAIN) ||
            std::chrono::steady_clock::now() >= deadline)
            return fail("single instance: " + os_error(error));
        std::this_thread::sleep_for(50ms);
    }
}

}  // namespace

Result<std::unique_ptr<SingleInstanceGuard>> acquire_single_instance(const std::filesystem::path& folder,
                                                                     const std::string& name, const SecondStart& self,
                                                                     std::function<void(SecondStart)> on_second_start) {
    if (!valid_name(name)) return fail("single instance: invalid name");
    const std::filesystem::path lock_path = folder / (name + ".lock");
    const std::filesystem::path socket_path = folder / (name + ".sock");

    Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock) return fail("single instance: " + os_error(errno));
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return fail("single instance: " + os_error(errno));
        QM_TRY_VOID(hand_over(socket_path, self));
        return nullptr;
    }

    Fd listener = QM_TRY(listen_at(socket_path));
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) return fail("single instance: " + os_error(errno));
    return std::make_unique<LinuxGuard>(std::move(lock), std::move(listener), Fd(wake[0]), Fd(wake[1]), socket_path,
                                        std::move(on_second_start));
}

}  // namespace qm::os
