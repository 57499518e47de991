#pragma once
// One client connection to the PulseAudio server (PipeWire serves the same protocol), driven by
// libpulse's threaded main loop. Shared by everything that talks to the sound server: the
// session list, loopback capture and the naming of the program's own streams.
//
// Rules of use:
// - Every libpulse call on the connection's context, streams and operations needs the main-loop
//   lock: take `lock()` on your own thread. Callbacks run on the main-loop thread with the lock
//   already held; they must not take it again and must not block.
// - To wait for something a callback does, hold the lock, start it, then `wait_until` with a test
//   of the result; callbacks that change what the test looks at call `signal()`.
//   `wait_for(operation)` is the common case of a pa_operation.
// - Destroy the connection on a thread that does not hold the lock, after every stream made on
//   it has been disconnected and released.
#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/result.h"

namespace qm::os::pulse {

// The server's text for an error code: "Connection refused (pulse error 6)".
std::string pulse_error_text(int code);

class PulseConnection {
public:
    // Starts the main-loop thread and connects as `client_name` to the default server, waiting
    // until the connection is ready or has failed.
    static Result<std::unique_ptr<PulseConnection>> open(const std::string& client_name);
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    class Lock {
    public:
        explicit Lock(pa_threaded_mainloop* loop) : m_loop(loop) { pa_threaded_mainloop_lock(m_loop); }
        ~Lock() { pa_threaded_mainloop_unlock(m_loop); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* m_loop;
    };
    [[nodiscard]] Lock lock() { return Lock(m_loop); }

    pa_context* context() const { return m_context; }
    pa_threaded_mainloop* mainloop() const { return m_loop; }

    // Lock held. False once the connection has failed or ended.
    bool good() const;
    // Lock held. The connection's last error as `pulse_error_text` words it.
    std::string error_text() const;

    // Wakes `wait_until`; callbacks only.
    void signal() { pa_threaded_mainloop_signal(m_loop, 0); }

    // Lock held. Waits until `done()` holds, the connection fails, or `timeout` (if any) has
    // passed; answers `done()`.
    bool wait_until(const std::function<bool()>& done, std::optional<std::chrono::milliseconds> timeout = {});

    // Lock held. Waits for `operation` (null counts as failed) and releases it; false when the
    // connection failed meanwhile or the operation was cancelled.
    bool wait_for(pa_operation* operation);

    // Lock held. Calls `handler` on the main-loop thread for every server event in `mask`
    // (replacing any earlier handler) and `on_failure` once when the connection fails or ends.
    using EventHandler = std::function<void(pa_subscription_event_type_t type, std::uint32_t index)>;
    Status subscribe(pa_subscription_mask_t mask, EventHandler handler);
    void on_failure(std::function<void()> handler) { m_on_failure = std::move(handler); }

private:
    PulseConnection() = default;
    static void context_state(pa_context* context, void* self);
    static void server_event(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* self);

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    EventHandler m_events;
    std::function<void()> m_on_failure;
    bool m_failure_told = false;
};

// A playback stream as the server lists it.
struct SinkInput {
    std::uint32_t index = PA_INVALID_INDEX;
    std::uint32_t sink = PA_INVALID_INDEX;
    std::uint32_t client = PA_INVALID_INDEX;
    bool corked = false;
    // "application.process.id"; 0 when the stream does not name one.
    std::uint32_t pid = 0;
    std::string name;              // "media.name"
    std::string application_name;  // "application.name"
};

SinkInput sink_input_from(const pa_sink_input_info& info);

// Lock held: every playback stream, or one by its index.
Result<std::vector<SinkInput>> list_sink_inputs(PulseConnection& connection);
Result<std::optional<SinkInput>> find_sink_input(PulseConnection& connection, std::uint32_t index);

// The default output: its index, and how far ahead of its playing it mixes now (its configured
// latency, else its current one).
struct DefaultSink {
    std::uint32_t index = PA_INVALID_INDEX;
    std::chrono::microseconds latency{0};
};

// Lock held: the default output, or the server's text when there is none.
Result<DefaultSink> default_sink(PulseConnection& connection);

}  // namespace qm::os::pulse
