/*
 * Turns SIGTERM and SIGHUP into calls on the UI thread through a pipe. The handler writes one
 * byte, a socket notifier on the read end wakes the event loop, and drain calls the callback once
 * for each byte read. install makes the pipe once per process and hooks each signal that is not
 * already ignored. The destructor restores the default action only where this handler is still
 * installed.
 */
#include "os/linux/quit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace qm::os::linux_shell {

namespace {

constexpr int quit_signals[] = {SIGTERM, SIGHUP};

// A signal handler may do next to nothing: it writes a byte that the event loop reads.
int signal_pipe[2] = {-1, -1};

void on_quit_signal(int) {
    // The write can change errno under the code the signal interrupted, so it is put back.
    const int saved = errno;
    const char byte = 1;
    (void)!write(signal_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(std::function<void()> on_signal) : m_on_signal(std::move(on_signal)) {}

Result<std::unique_ptr<QuitSignals>> QuitSignals::install(std::function<void()> on_signal) {
    // The pipe is made on the first install only and then kept; non-blocking, so neither the
    // handler's write nor drain's read loop can block.
    if (signal_pipe[0] < 0 && pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return fail(std::string("quit signals: ") + std::strerror(errno));
    std::unique_ptr<QuitSignals> self(new QuitSignals(std::move(on_signal)));
    self->m_notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, self.get());
    QObject::connect(self->m_notifier, &QSocketNotifier::activated, self.get(), [raw = self.get()] { raw->drain(); });
    for (int signal : quit_signals) {
        struct sigaction old {};
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = on_quit_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(signal, &action, nullptr);
    }
    return self;
}

QuitSignals::~QuitSignals() {
    for (int signal : quit_signals) {
        struct sigaction current {};
        // A handler someone else installed since is left alone.
        if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != on_quit_signal) continue;
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

void QuitSignals::drain() {
    char bytes[16];
    ssize_t got;
    while ((got = read(signal_pipe[0], bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < got; ++i)
            if (m_on_signal) m_on_signal();
}

}  // namespace qm::os::linux_shell
