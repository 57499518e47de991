// Loopback capture over PulseAudio: one monitor stream per wanted sink input, kept up to date as
// sink inputs come, change (a move to another output ends their monitors) and go. A start answers
// once the server has confirmed the monitors of the streams already playing; a monitor that fails
// later is made again while its stream plays, and one that keeps failing ends the capture.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "os/linux/pulse_audio_backend.h"
#include "os/linux/pulse_connection.h"

namespace qm::os::pulse {

namespace {

constexpr std::size_t SAMPLE_FRAME_BYTES = 2 * sizeof(float);
constexpr std::uint32_t FRAGMENT_BYTES = 480 * SAMPLE_FRAME_BYTES;  // 10 ms
// How long a start waits for the server to confirm the first monitors.
constexpr auto CONFIRM_TIME = std::chrono::seconds(5);
// Failures of one stream's monitor in a row, with no confirmed monitor between them, that end the
// capture: the server refuses that stream's monitor for good.
constexpr int MONITOR_FAILURES = 3;

class PulseLoopback : public LoopbackStream {
public:
    PulseLoopback(std::unique_ptr<PulseConnection> connection, AudioBackend::StreamFilter wanted)
        : m_connection(std::move(connection)), m_wanted(std::move(wanted)) {}
    ~PulseLoopback() override;

    // Watches sink inputs and monitors the wanted ones already there.
    Status start();

    bool wait(std::chrono::milliseconds timeout) override;
    Status drain(const Sink& sink) override;

private:
    struct Monitor {
        PulseLoopback* owner = nullptr;
        std::uint32_t input = PA_INVALID_INDEX;
        pa_stream* stream = nullptr;
        bool dead = false;
        bool confirmed = false;
        int error = PA_OK;  // the server's error when the monitor failed
    };

    void consider(const SinkInput& input);
    void drop(std::uint32_t input);
    void wake();
    void fail_monitor(Monitor& monitor, int error);
    void server_event(pa_subscription_event_type_t type, std::uint32_t index);

    static void stream_readable(pa_stream*, std::size_t, void* monitor);
    static void stream_state(pa_stream* stream, void* monitor);
    static void sink_input_found(pa_context*, const pa_sink_input_info* info, int eol, void* self);

    std::unique_ptr<PulseConnection> m_connection;
    AudioBackend::StreamFilter m_wanted;
    std::map<std::uint32_t, std::unique_ptr<Monitor>> m_monitors;  // by sink input
    std::map<std::uint32_t, int> m_failures;                       // failures in a row, by sink input
    std::optional<std::string> m_refused;                          // a monitor the server keeps refusing
    bool m_closing = false;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_ready = false;
};

PulseLoopback::~PulseLoopback() {
    {
        auto lock = m_connection->lock();
        m_closing = true;
        m_connection->on_failure(nullptr);
        for (auto& [input, monitor] : m_monitors) {
            pa_stream_set_read_callback(monitor->stream, nullptr, nullptr);
            pa_stream_set_state_callback(monitor->stream, nullptr, nullptr);
            pa_stream_disconnect(monitor->stream);
            pa_stream_unref(monitor->stream);
        }
        m_monitors.clear();
    }
    // While the connection goes down, callbacks may still run; they find m_closing set.
    m_connection.reset();
}

Status PulseLoopback::start() {
    auto lock = m_connection->lock();
    // drain() finds the connection gone and reports it.
    m_connection->on_failure([this] { wake(); });
    auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK_INPUT);
    QM_TRY_VOID(m_connection->subscribe(mask, [this](auto type, auto index) { server_event(type, index); }));
    for (const auto& input : QM_TRY(list_sink_inputs(*m_connection))) consider(input);
    auto settled = [this] {
        return std::ranges::all_of(m_monitors,
                                   [](const auto& entry) { return entry.second->confirmed || entry.second->dead; });
    };
    if (!m_connection->wait_until(settled, CONFIRM_TIME)) {
        if (!m_connection->good()) return fail(m_connection->error_text());
        return fail("the sound server did not confirm the loopback streams");
    }
    // A stream that ended meanwhile takes its monitor with it; any other refusal fails the start.
    for (const auto& [input, monitor] : m_monitors)
        if (monitor->dead && monitor->error != PA_ERR_NOENTITY && QM_TRY(find_sink_input(*m_connection, input)))
            return fail(pulse_error_text(monitor->error));
    return {};
}

void PulseLoopback::server_event(pa_subscription_event_type_t type, std::uint32_t index) {
    if (m_closing || (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT) return;
    if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
        m_failures.erase(index);
        return drop(index);
    }
    // New, or changed (perhaps moved, which ends its monitor): look at it again.
    if (auto* operation = pa_context_get_sink_input_info(m_connection->context(), index, sink_input_found, this))
        pa_operation_unref(operation);
}

void PulseLoopback::sink_input_found(pa_context*, const pa_sink_input_info* info, int eol, void* raw) {
    auto* self = static_cast<PulseLoopback*>(raw);
    if (eol == 0 && info && !self->m_closing) self->consider(sink_input_from(*info));
}

void PulseLoopback::consider(const SinkInput& input) {
    auto it = m_monitors.find(input.index);
    if (it != m_monitors.end() && !it->second->dead) return;
    if (it != m_monitors.end()) drop(input.index);
    if (!m_wanted(input.pid)) return;
    if (auto failed = m_failures.find(input.index); failed != m_failures.end() && failed->second >= MONITOR_FAILURES) {
        m_refused = "the sound server refused to record playback stream " + std::to_string(input.index);
        wake();
        return;
    }

    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
    auto monitor = std::make_unique<Monitor>(Monitor{this, input.index, nullptr, false});
    monitor->stream = pa_stream_new(m_connection->context(), "Quillmarch loopback", &spec, nullptr);
    if (!monitor->stream) return;
    pa_stream_set_read_callback(monitor->stream, stream_readable, monitor.get());
    pa_stream_set_state_callback(monitor->stream, stream_state, monitor.get());
    pa_stream_set_monitor_stream(monitor->stream, input.index);
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    attr.fragsize = FRAGMENT_BYTES;
    auto flags = pa_stream_flags_t(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
    // No source named: the server records from the monitor of the output the sink input plays on.
    auto& placed = *(m_monitors[input.index] = std::move(monitor));
    if (pa_stream_connect_record(placed.stream, nullptr, &attr, flags) < 0)
        fail_monitor(placed, pa_context_errno(m_connection->context()));
}

void PulseLoopback::fail_monitor(Monitor& monitor, int error) {
    if (monitor.dead) return;
    monitor.dead = true;
    monitor.error = error;
    ++m_failures[monitor.input];
    m_connection->signal();
    // drain() releases it and asks the server whether its stream still plays.
    wake();
}

void PulseLoopback::drop(std::uint32_t input) {
    auto it = m_monitors.find(input);
    if (it == m_monitors.end()) return;
    pa_stream* stream = it->second->stream;
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    m_monitors.erase(it);
}

void PulseLoopback::wake() {
    {
        std::lock_guard lock(m_mutex);
        m_ready = true;
    }
    m_wake.notify_one();
}

void PulseLoopback::stream_readable(pa_stream*, std::size_t, void* raw) {
    auto* monitor = static_cast<Monitor*>(raw);
    if (!monitor->owner->m_closing) monitor->owner->wake();
}

void PulseLoopback::stream_state(pa_stream* stream, void* raw) {
    auto* monitor = static_cast<Monitor*>(raw);
    auto& owner = *monitor->owner;
    if (owner.m_closing) return;
    auto state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) {
        monitor->confirmed = true;
        owner.m_failures.erase(monitor->input);
        owner.m_connection->signal();
    } else if (!PA_STREAM_IS_GOOD(state)) {
        // Released later by the capture thread, not inside its own callback.
        owner.fail_monitor(*monitor, pa_context_errno(pa_stream_get_context(stream)));
    }
}

bool PulseLoopback::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    bool woke = m_wake.wait_for(lock, timeout, [this] { return m_ready; });
    m_ready = false;
    return woke;
}

Status PulseLoopback::drain(const Sink& sink) {
    auto lock = m_connection->lock();
    if (!m_connection->good()) return fail(m_connection->error_text());
    if (m_refused) return fail(*m_refused);
    std::vector<std::uint32_t> dead;
    for (auto& [input, monitor] : m_monitors) {
        if (monitor->dead) {
            dead.push_back(input);
            continue;
        }
        const void* data = nullptr;
        std::size_t size = 0;
        while (pa_stream_readable_size(monitor->stream) > 0 && pa_stream_peek(monitor->stream, &data, &size) == 0) {
            if (size == 0) break;
            std::size_t frames = size / SAMPLE_FRAME_BYTES;
            if (data) {
                sink(input, static_cast<const float*>(data), frames);
            } else {
                // A hole in the recording: silence of the same length.
                std::vector<float> silence(frames * 2, 0.0F);
                sink(input, silence.data(), frames);
            }
            pa_stream_drop(monitor->stream);
        }
    }
    for (auto input : dead) {
        drop(input);
        // Its stream may still play (the monitor alone was ended): monitor it again if so.
        if (auto* operation = pa_context_get_sink_input_info(m_connection->context(), input, sink_input_found, this))
            pa_operation_unref(operation);
    }
    return {};
}

}  // namespace

Result<std::unique_ptr<LoopbackStream>> open_pulse_loopback(AudioBackend::StreamFilter wanted) {
    auto connection = QM_TRY(PulseConnection::open("Quillmarch loopback"));
    auto loopback = std::make_unique<PulseLoopback>(std::move(connection), std::move(wanted));
    QM_TRY_VOID(loopback->start());
    return loopback;
}

}  // namespace qm::os::pulse
