#pragma once
// The web engine writes its own log lines (and Qt its warnings) to standard error: on a terminal
// they read as the program's faults. Standard error becomes a pipe that a thread of its own reads;
// the engine's lines and Qt's messages go to the sink (the profile's log) and to the terminal only
// when asked for; every other line reaches the terminal as before. The engine's processes inherit
// the pipe, so their lines are caught too.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "lib/result.h"

namespace qm::os::linux_shell {

class EngineOutput {
public:
    // Called from any thread.
    using Sink = std::function<void(const std::string& level, const std::string& text)>;

    static Result<std::unique_ptr<EngineOutput>> capture(Sink sink, bool verbose);
    // Standard error is the terminal again, after what is still in the pipe was read.
    ~EngineOutput();

    EngineOutput(const EngineOutput&) = delete;
    EngineOutput& operator=(const EngineOutput&) = delete;

    void qt_message(int type, const std::string& text);

private:
    EngineOutput(Sink sink, bool verbose, int terminal, int pipe_read);
    void read_loop();
    void take(const std::string& line);
    void to_terminal(const std::string& text) const;

    Sink m_sink;
    bool m_verbose;
    int m_terminal;
    int m_pipe_read;
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
};

}  // namespace qm::os::linux_shell
