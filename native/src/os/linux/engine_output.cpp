/*
 * Redirects standard error into a pipe, keeps a private descriptor for the real terminal, and
 * installs a Qt message handler. A reader thread, started by the constructor, splits the pipe's
 * bytes into lines and routes each through take. The file-scope `active` and `previous_handler`
 * hold the live instance's routing for Qt messages. The destructor undoes these steps in reverse
 * before joining the reader.
 */
#include "os/linux/engine_output.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QString>
#include <QtGlobal>
#include <cerrno>
#include <cstring>

#include "diag/engine_lines.h"

namespace qm::os::linux_shell {

namespace {

// Read by the Qt handler from any thread; null before capture and after destruction, when messages
// go to the previous handler instead.
std::atomic<EngineOutput*> active{nullptr};
QtMessageHandler previous_handler = nullptr;

void handle_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (EngineOutput* output = active.load()) {
        output->qt_message(int(type), message.toStdString());
        return;
    }
    if (previous_handler) previous_handler(type, context, message);
}

// Loops over partial writes and retries on EINTR; any other error, or zero bytes written, drops
// the rest, since nowhere is left to report it.
void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        size -= std::size_t(written);
    }
}

// How much unterminated text may pile up before it is flushed as a line anyway.
constexpr std::size_t max_line = 8192;

}  // namespace

Result<std::unique_ptr<EngineOutput>> EngineOutput::capture(Sink sink, bool verbose) {
    // The terminal copy takes a descriptor of 3 or above with close-on-exec, so it is not one of
    // the standard three and child processes do not inherit it.
    int terminal = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (terminal < 0) return fail(std::string("engine output: ") + std::strerror(errno));
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        ::close(terminal);
        return fail(std::string("engine output: ") + std::strerror(errno));
    }
    // dup2 clears close-on-exec: the engine's processes write into the pipe as well.
    if (::dup2(ends[1], STDERR_FILENO) < 0) {
        ::close(terminal);
        ::close(ends[0]);
        ::close(ends[1]);
        return fail(std::string("engine output: ") + std::strerror(errno));
    }
    ::close(ends[1]);
    // By now the parent's only write end is descriptor 2, so the pipe stays open for as long as
    // that or a child's copy does.
    std::unique_ptr<EngineOutput> output(new EngineOutput(std::move(sink), verbose, terminal, ends[0]));
    active.store(output.get());
    // `active` is set first, so the first message routed through the new handler already finds
    // this instance.
    previous_handler = qInstallMessageHandler(handle_qt_message);
    return output;
}

EngineOutput::EngineOutput(Sink sink, bool verbose, int terminal, int pipe_read)
    : m_sink(std::move(sink)), m_verbose(verbose), m_terminal(terminal), m_pipe_read(pipe_read) {
    // m_reader is the last member, so every field read_loop uses is initialized before the thread
    // starts.
    m_reader = std::thread([this] { read_loop(); });
}

EngineOutput::~EngineOutput() {
    // Qt is unhooked first so no message reaches a half-destroyed object; standard error then goes
    // back to the terminal, so new writes skip the pipe while the reader drains it.
    qInstallMessageHandler(previous_handler);
    active.store(nullptr);
    ::dup2(m_terminal, STDERR_FILENO);
    // Set only after the dup2, so the drain sees everything written before the switch.
    m_stop.store(true);
    if (m_reader.joinable()) m_reader.join();
    ::close(m_pipe_read);
    ::close(m_terminal);
}

void EngineOutput::qt_message(int type, const std::string& text) {
    // Warnings log as "warn", critical and fatal as "error", and everything else as "info";
    // serious ones also reach the terminal when not verbose.
    const bool serious = type == QtCriticalMsg || type == QtFatalMsg;
    m_sink(type == QtWarningMsg ? "warn" : serious ? "error" : "info", "qt: " + text);
    if (m_verbose || serious) to_terminal(text + "\n");
}

void EngineOutput::to_terminal(const std::string& text) const { write_all(m_terminal, text.data(), text.size()); }

void EngineOutput::take(const std::string& line) {
    // Lines the engine parser recognizes go to the sink; anything else, from other libraries or
    // the program itself, goes straight to the terminal.
    if (auto entry = parse_engine_line(line)) {
        m_sink(entry->level, entry->text);
        if (m_verbose || entry->fatal) to_terminal(line + "\n");
        return;
    }
    to_terminal(line + "\n");
}

void EngineOutput::read_loop() {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const bool stopping = m_stop.load();
        // Once stopping, only what is in the pipe already is read: the engine's processes may
        // still hold its other end, so no end of file need ever come.
        pollfd fd{m_pipe_read, POLLIN, 0};
        // A 100 ms timeout checks the stop flag at least that often; once stopping, a zero timeout
        // reads only data already waiting.
        int ready = ::poll(&fd, 1, stopping ? 0 : 100);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            if (stopping) break;
            continue;
        }
        ssize_t got = ::read(m_pipe_read, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // Zero means every writer has closed; an error also ends the loop.
        if (got <= 0) break;
        pending.append(buffer, std::size_t(got));
        std::size_t start = 0;
        // Each complete line goes to take without its newline: pending "a\nb" calls take("a") and
        // leaves "b".
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
            take(pending.substr(start, end - start));
        pending.erase(0, start);
        // A line without an end is not held back for ever.
        if (pending.size() > max_line) {
            // Text longer than max_line with no newline is passed on as one line, and the rest of
            // it starts a new one.
            take(pending);
            pending.clear();
        }
    }
    // A final unterminated piece is flushed once, after the loop ends.
    if (!pending.empty()) take(pending);
}

}  // namespace qm::os::linux_shell
