#pragma once
// The agent bridge's server side: the profile's socket and the accept loop that hands every
// connected relay to its own handler task.
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "lib/app.h"
#include "lib/result.h"

namespace qm {

// The bound, listening socket of one profile, with the lock that makes it ours alone.
class ListeningSocket {
public:
    ListeningSocket(int fd, int lock_fd, std::string path) : m_fd(fd), m_lock_fd(lock_fd), m_path(std::move(path)) {}
    ListeningSocket(ListeningSocket&& other) noexcept;
    ListeningSocket& operator=(ListeningSocket&&) = delete;
    ~ListeningSocket();

    int release_fd() { return std::exchange(m_fd, -1); }
    int release_lock() { return std::exchange(m_lock_fd, -1); }
    const std::string& path() const { return m_path; }

private:
    int m_fd;
    int m_lock_fd;
    std::string m_path;
};

// Creates the profile's socket (0600, in the private runtime folder, close-on-exec). Fails while
// another listener of the same profile, in this process or another, holds it.
Result<ListeningSocket> open_agent_socket(std::string_view profile);

class AgentListener : public std::enable_shared_from_this<AgentListener> {
public:
    // Starts the accept loop. Each connection reads `project` once, when it is accepted. Only
    // processes of `owner` are served.
    static std::shared_ptr<AgentListener> start(App& app, ListeningSocket socket,
                                                std::shared_ptr<std::atomic<bool>> project, uid_t owner = ::geteuid());

    // Removes the socket at once (later relays find none) and ends the loop at its next wait;
    // handlers already started run to their end.
    void stop();

    AgentListener(App& app, std::shared_ptr<std::atomic<bool>> project, uid_t owner);
    ~AgentListener();

private:
    struct Loop;
    void wait_for_client();
    void accept_ready();

    App& m_app;
    std::shared_ptr<std::atomic<bool>> m_project;
    uid_t m_owner;
    std::unique_ptr<Loop> m_loop;
    std::string m_path;
    int m_lock_fd = -1;
    std::atomic<bool> m_stopped{false};
};

}  // namespace qm
