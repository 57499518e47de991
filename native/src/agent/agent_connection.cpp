/*
 * Reads one relay client's message and turns it into an `agent` event. handle_agent_connection
 * checks the peer's user id, wraps the descriptor in an asio socket on a strand of its own, and
 * starts a Connection that is kept alive only by the shared pointers its pending timer and read
 * handlers hold. start arms the time limit and begins reading; read_more keeps filling the fixed
 * buffer; finish closes the socket and parses the bytes. When project naming is on and the message
 * carried a cwd, the name lookup runs on the blocking pool before the event is emitted; otherwise
 * the event is emitted at once.
 */
#include "agent/agent_connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <asio/bind_executor.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <chrono>
#include <memory>

#include "agent/hook_message.h"
#include "agent/project_name.h"
#include "os/events.h"

namespace qm {

namespace {

constexpr auto read_limit = std::chrono::seconds(2);

// SO_PEERCRED reports the credentials of the process at the other end of the socket; if the query
// fails, the peer counts as a stranger.
bool peer_is(int fd, uid_t owner) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
    return credentials.uid == owner;
}

// With no event sink present, the event is simply discarded.
void emit(App& app, const AgentEvent& event) {
    if (app.os.events) app.os.events->emit("agent", to_json(event));
}

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(App& app, asio::local::stream_protocol::socket socket, bool project)
        : m_app(app), m_socket(std::move(socket)), m_timer(m_socket.get_executor()), m_project(project) {}

    void start() {
        m_timer.expires_after(read_limit);
        // A cancelled wait (finish calls cancel) arrives with an error code and does nothing.
        m_timer.async_wait([self = shared_from_this()](std::error_code ec) {
            if (ec) return;
            // Whatever arrived so far is judged as it is.
            self->m_timed_out = true;
            std::error_code ignored;
            self->m_socket.cancel(ignored);
        });
        read_more();
    }

private:
    void read_more() {
        auto space = asio::buffer(m_buffer.data() + m_size, m_buffer.size() - m_size);
        m_socket.async_read_some(space, [self = shared_from_this()](std::error_code ec, std::size_t got) {
            self->m_size += got;
            // Reading stops on error or end of stream (0 bytes), on a full buffer, or once the
            // timer has fired; each of these leads to finish.
            if (!ec && got > 0 && self->m_size < self->m_buffer.size() && !self->m_timed_out) return self->read_more();
            self->finish();
        });
    }

    void finish() {
        m_timer.cancel();
        std::error_code ignored;
        m_socket.close(ignored);
        std::string cwd;
        auto event = read_agent_message(std::string_view(m_buffer.data(), m_size), &cwd);
        if (!event) return;
        // The project flag was taken when the connection was accepted, so a later change does not
        // affect this client.
        if (!m_project || cwd.empty()) return emit(m_app, *event);
        // The lookup touches the file system, so it runs on the blocking pool, never on a worker.
        App& app = m_app;
        app.runtime().blocking([&app, event = std::move(*event), cwd = std::move(cwd)]() mutable {
            try {
                event.project = project_name_from_cwd(cwd);
            } catch (...) {
                event.project.reset();
            }
            emit(app, event);
        });
    }

    App& m_app;
    asio::local::stream_protocol::socket m_socket;
    asio::steady_timer m_timer;
    bool m_project;
    bool m_timed_out = false;
    // Holds max_message_bytes; a client that sends more is cut off there, and only the first line
    // of what was kept gets parsed.
    std::array<char, max_message_bytes> m_buffer{};
    std::size_t m_size = 0;
};

}  // namespace

void handle_agent_connection(App& app, int fd, bool project, uid_t owner) {
    if (!peer_is(fd, owner)) {
        ::close(fd);
        return;
    }
    // A strand per connection keeps the timer and the read from racing each other.
    asio::local::stream_protocol::socket socket(asio::make_strand(app.runtime().io()));
    std::error_code ec;
    socket.assign(asio::local::stream_protocol(), fd, ec);
    if (ec) {
        ::close(fd);
        return;
    }
    asio::dispatch(socket.get_executor(), [connection = std::make_shared<Connection>(app, std::move(socket), project)] {
        connection->start();
    });
}

}  // namespace qm
