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

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "os/linux/single_instance_message.h"

namespace qm::os {

namespace {

using namespace std::chrono_literals;

// A slow or stuck peer holds the listener for at most this long.
constexpr auto peer_timeout = 2s;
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

// One connection of a later start: checked, read within bounds, confirmed. nullopt drops it.
std::optional<SecondStart> receive(int fd) {
    if (!peer_is_us(fd)) return std::nullopt;
    set_timeouts(fd, peer_timeout);
    unsigned char header[instance_header_size];
    if (!read_exact(fd, header, sizeof header)) return std::nullopt;
    auto size = instance_body_size(header);
    if (!size) return std::nullopt;
    std::vector<unsigned char> body(*size);
    if (!read_exact(fd, body.data(), body.size())) return std::nullopt;
    auto start = decode_second_start(body);
    if (start) write_all(fd, &ack, 1);
    return start;
}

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
        pollfd fds[2] = {{m_listener.get(), POLLIN, 0}, {m_wake_read.get(), POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            Fd peer(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!peer) continue;
            auto start = receive(peer.get());
            peer.reset();
            if (!start) continue;
            try {
                m_on_second_start(std::move(*start));
            } catch (...) {
                // A failing hand-over must not end the listener.
            }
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
        ::chmod(path.c_str(), 0600) != 0 || ::listen(fd.get(), 8) != 0)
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
        if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            if (!peer_is_us(fd.get())) return fail("single instance: the socket belongs to another user");
            set_timeouts(fd.get(), handover_timeout);
            auto message = encode_second_start(self);
            unsigned char answer = 0;
            if (!write_all(fd.get(), message.data(), message.size()) || !read_exact(fd.get(), &answer, 1) ||
                answer != ack)
                return fail("single instance: the running instance did not take the start");
            return {};
        }
        int error = errno;
        if ((error != ENOENT && error != ECONNREFUSED) || std::chrono::steady_clock::now() >= deadline)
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
