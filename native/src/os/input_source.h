#pragma once
// Global keyboard and mouse input of the whole desktop, whichever window has the focus. Events are
// only observed, never taken away from the application that receives them.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "lib/result.h"

namespace qm::os {

struct RawInput {
    enum class Kind : std::uint8_t { key, foreground };
    Kind kind = Kind::key;
    // key: the Windows virtual-key code with left and right keys apart (160..165 as such), or one of
    // the mouse codes 65539 (middle), 65540 (first extra) and 65541 (second extra button); named
    // and folded in os/key_code.h.
    std::uint32_t code = 0;
    bool pressed = false;
    // foreground: whether the process of the new foreground window runs elevated.
    bool elevated = false;

    static RawInput key(std::uint32_t code, bool pressed) { return {Kind::key, code, pressed, false}; }
    static RawInput foreground(bool elevated) { return {Kind::foreground, 0, false, elevated}; }
};

struct InputOptions {
    // Also report the middle and the two extra mouse buttons.
    bool mouse = false;
};

// One live connection to the desktop's input, made and read on one thread.
class InputConnection {
public:
    virtual ~InputConnection() = default;

    // Waits until input arrives, the time-out passes or `quit` is called, and appends what arrived
    // in order. False once `quit` was called (after everything before it was handed out) or the
    // connection broke: the reader then stops.
    virtual bool wait(std::vector<RawInput>& out, std::optional<std::chrono::milliseconds> timeout) = 0;

    // Whether a key or mouse code (left/right folded codes ask for either key) is down now; absent
    // when the system cannot say.
    virtual std::optional<bool> is_down(std::uint32_t code) = 0;

    // Starts reporting foreground changes; answers for the current foreground window, or absent
    // when the system has no such watch.
    virtual std::optional<bool> watch_foreground() = 0;

    // Ends the current and every later `wait`; safe from any thread.
    virtual void quit() = 0;
};

class InputSource {
public:
    virtual ~InputSource() = default;
    // The error is the system's text for why the keyboard cannot be watched. Failing to watch the
    // mouse is not an error: the connection then reports keys only.
    virtual Result<std::shared_ptr<InputConnection>> connect(const InputOptions& options) = 0;
    // Whether this process runs elevated.
    virtual bool process_elevated() = 0;
};

}  // namespace qm::os
