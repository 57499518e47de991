/*
 * Creates a profile's Unix socket under an exclusive lock file and runs the accept loop that
 * passes each client to handle_agent_connection. open_agent_socket takes a non-blocking flock on
 * the path plus ".lock", replaces any leftover socket file, then binds, sets mode 0600 and
 * listens; the ListeningSocket owns both descriptors until AgentListener::start takes them over.
 * wait_for_client and accept_ready alternate on a single strand. stop sets m_stopped, removes the
 * path and drops the lock immediately, then posts the acceptor close to that strand so that a
 * pending wait ends with an error.
 */
#include "agent/agent_listener.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <asio/bind_executor.hpp>
#include <asio/dispatch.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <cerrno>
#include <cstdlib>

#include "agent/agent_connection.h"
#include "agent/system_error.h"
#include "lib/runtime_folder.h"
#include "lib/socket_path.h"

namespace qm {

// The other object gives up its descriptors, so only one object ever closes them.
ListeningSocket::ListeningSocket(ListeningSocket&& other) noexcept
    : m_fd(other.release_fd()), m_lock_fd(other.release_lock()), m_path(std::move(other.m_path)) {}

// The path is unlinked only while this object still holds the listening descriptor; once
// release_fd has handed it to a listener, the file stays in place.
ListeningSocket::~ListeningSocket() {
    if (m_fd >= 0) {
        ::unlink(m_path.c_str());
        ::close(m_fd);
    }
    if (m_lock_fd >= 0) ::close(m_lock_fd);
}

Result<ListeningSocket> open_agent_socket(std::string_view profile) {
    RuntimeFolder folder = QM_TRY(choose_runtime_folder());
    std::string path = agent_socket::socket_path(folder.path.string(), profile);
    sockaddr_un address{};
    if (!agent_socket::fill_address(path, address)) return fail("socket path too long: " + path);

    // The lock says who serves the name; a socket file left by an ended run is then safe to replace.
    int lock_fd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd < 0) return fail(system_error_text(errno));
    // LOCK_NB makes a lock that another listener holds fail at once with EWOULDBLOCK instead of
    // waiting.
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        ::close(lock_fd);
        return fail(system_error_text(error));
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        int error = errno;
        ::close(lock_fd);
        return fail(system_error_text(error));
    }
    ::unlink(path.c_str());
    // It is built before bind so that every later failure closes both descriptors and unlinks the
    // path through the destructor.
    ListeningSocket socket(fd, lock_fd, path);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
        ::listen(fd, SOMAXCONN) != 0)
        return fail(system_error_text(errno));
    return socket;
}

// The acceptor and the pause timer run on the strand, so waits, accepts and the close posted by
// stop never overlap.
struct AgentListener::Loop {
    asio::strand<asio::io_context::executor_type> strand;
    asio::local::stream_protocol::acceptor acceptor;
    asio::steady_timer pause;

    explicit Loop(asio::io_context& io) : strand(asio::make_strand(io)), acceptor(strand), pause(strand) {}
};

AgentListener::AgentListener(App& app, std::shared_ptr<std::atomic<bool>> project, uid_t owner)
    : m_app(app), m_project(std::move(project)), m_owner(owner), m_loop(std::make_unique<Loop>(app.runtime().io())) {}

// The lock is closed here only if stop never took it.
AgentListener::~AgentListener() {
    if (m_lock_fd >= 0) ::close(m_lock_fd);
}

std::shared_ptr<AgentListener> AgentListener::start(App& app, ListeningSocket socket,
                                                    std::shared_ptr<std::atomic<bool>> project, uid_t owner) {
    auto listener = std::make_shared<AgentListener>(app, std::move(project), owner);
    listener->m_path = socket.path();
    listener->m_lock_fd = socket.release_lock();
    std::error_code ec;
    // The acceptor takes over the listening descriptor, and the ListeningSocket's destructor no
    // longer unlinks the path.
    listener->m_loop->acceptor.assign(asio::local::stream_protocol(), socket.release_fd(), ec);
    asio::dispatch(listener->m_loop->strand, [listener] { listener->wait_for_client(); });
    return listener;
}

void AgentListener::stop() {
    // exchange makes every call after the first do nothing.
    if (m_stopped.exchange(true)) return;
    // The name goes first, while the lock still says it is ours.
    ::unlink(m_path.c_str());
    if (m_lock_fd >= 0) ::close(std::exchange(m_lock_fd, -1));
    asio::post(m_loop->strand, [self = shared_from_this()] {
        std::error_code ignored;
        self->m_loop->acceptor.close(ignored);
        self->m_loop->pause.cancel();
    });
}

void AgentListener::wait_for_client() {
    if (m_stopped) return;
    m_loop->acceptor.async_wait(asio::local::stream_protocol::acceptor::wait_read,
                                asio::bind_executor(m_loop->strand, [self = shared_from_this()](std::error_code ec) {
                                    // An aborted or failed wait ends the loop silently.
                                    if (!ec) self->accept_ready();
                                }));
}

void AgentListener::accept_ready() {
    for (;;) {
        if (m_stopped) return;
        // accept4 rather than the acceptor's own accept: the descriptor must be close-on-exec from
        // the start, or a process spawned at that moment would inherit it.
        int fd = ::accept4(m_loop->acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        // Each accepted client is handed off and the loop accepts again, draining every connection
        // that is pending.
        if (fd >= 0) {
            handle_agent_connection(m_app, fd, m_project->load(), m_owner);
            continue;
        }
        // These errors concern only a single attempt or a client that is already gone, so the next
        // accept is tried at once.
        if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
        // The queue is empty; the loop waits for the next readiness notification.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return wait_for_client();
        // Out of descriptors or memory: a pending client would wake us at once, so pause briefly.
        m_loop->pause.expires_after(std::chrono::milliseconds(50));
        m_loop->pause.async_wait([self = shared_from_this()](std::error_code ec) {
            if (!ec) self->wait_for_client();
        });
        return;
    }
}

}  // namespace qm
