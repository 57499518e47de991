/*
 * Connects to the sound server and runs queries against it. `open` creates the threaded main loop
 * and context, starts the loop thread, then blocks under the lock until the context is ready or
 * dead. Every wait goes through `wait_until`, which sleeps on the main loop until a callback calls
 * `signal()`; `wait_for` applies this to a pa_operation. The query helpers hand a local struct to
 * libpulse as callback data, which works only because they wait for the operation before that
 * struct leaves scope.
 */
#include "os/linux/pulse_connection.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace qm::os::pulse {

// pa_strerror supplies the words and the numeric code is appended to them.
std::string pulse_error_text(int code) { return fmt::format("{} (pulse error {})", pa_strerror(code), code); }

// Each early failure return destroys `self` through the unique_ptr, so the destructor releases
// whatever was created up to that point.
Result<std::unique_ptr<PulseConnection>> PulseConnection::open(const std::string& client_name) {
    std::unique_ptr<PulseConnection> self(new PulseConnection());
    self->m_loop = pa_threaded_mainloop_new();
    if (!self->m_loop) return fail(pulse_error_text(PA_ERR_INTERNAL));
    self->m_context = pa_context_new(pa_threaded_mainloop_get_api(self->m_loop), client_name.c_str());
    if (!self->m_context) return fail(pulse_error_text(PA_ERR_INTERNAL));
    // The state callback is installed before connecting, so no state change is missed; it is what
    // wakes the wait below.
    pa_context_set_state_callback(self->m_context, context_state, self.get());
    if (pa_context_connect(self->m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return fail(pulse_error_text(pa_context_errno(self->m_context)));
    if (pa_threaded_mainloop_start(self->m_loop) < 0) return fail(pulse_error_text(PA_ERR_INTERNAL));
    // The lock is taken only after the loop thread runs, because `wait_until` must be called with
    // it held.
    auto lock = self->lock();
    auto state = [&] { return pa_context_get_state(self->m_context); };
    // There is no timeout: the wait lasts as long as the context stays in a good but not-yet-ready
    // state.
    self->wait_until([&] { return state() == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state()); });
    if (state() != PA_CONTEXT_READY) return fail(self->error_text());
    return self;
}

// Callbacks are cleared under the lock before disconnecting, so none reach this object while it is
// destroyed. The inner scope releases the lock before the loop is stopped, because libpulse
// forbids stopping a threaded loop while holding its lock.
PulseConnection::~PulseConnection() {
    if (m_context) {
        {
            auto held = lock();
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
    }
    if (m_loop) {
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
    }
}

bool PulseConnection::good() const { return pa_context_get_state(m_context) == PA_CONTEXT_READY; }

// After a clean close the errno can be PA_OK, so the text reports a terminated connection instead
// of success.
std::string PulseConnection::error_text() const {
    int code = pa_context_errno(m_context);
    return pulse_error_text(code == PA_OK ? PA_ERR_CONNECTIONTERMINATED : code);
}

void PulseConnection::context_state(pa_context* context, void* raw) {
    auto* self = static_cast<PulseConnection*>(raw);
    auto state = pa_context_get_state(context);
    // `m_failure_told` limits `on_failure` to one call, although both FAILED and TERMINATED can
    // arrive.
    if ((state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) && !self->m_failure_told) {
        self->m_failure_told = true;
        if (self->m_on_failure) self->m_on_failure();
    }
    // Every state change wakes the waiters, so they re-check `done()` and also whether the
    // connection is still alive.
    self->signal();
}

namespace {

// This struct lives on `wait_until`'s stack; the timer is freed before that function returns, so
// the callback never sees it after it is gone.
struct Deadline {
    PulseConnection* connection;
    bool passed = false;
};

void deadline_passed(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* raw) {
    auto* deadline = static_cast<Deadline*>(raw);
    deadline->passed = true;
    deadline->connection->signal();
}

void operation_done(pa_operation*, void* connection) { static_cast<PulseConnection*>(connection)->signal(); }

}  // namespace

bool PulseConnection::wait_until(const std::function<bool()>& done, std::optional<std::chrono::milliseconds> timeout) {
    Deadline deadline{this};
    pa_time_event* timer = nullptr;
    // The deadline is absolute in microseconds: a 3000 ms timeout fires at now + 3,000,000 µs.
    if (timeout)
        timer = pa_context_rttime_new(m_context, pa_rtclock_now() + pa_usec_t(timeout->count()) * PA_USEC_PER_MSEC,
                                      deadline_passed, &deadline);
    auto state = [&] { return pa_context_get_state(m_context); };
    // Before the connection is ready its state is "good" but not ready; both count as alive.
    while (!done() && PA_CONTEXT_IS_GOOD(state()) && !deadline.passed) pa_threaded_mainloop_wait(m_loop);
    // The timer is freed even when it never fired.
    if (timer) pa_threaded_mainloop_get_api(m_loop)->time_free(timer);
    // `done()` is tested again, so a timeout or failure that comes after the condition already
    // held still answers true.
    return done();
}

// A null operation means libpulse could not start the request.
bool PulseConnection::wait_for(pa_operation* operation) {
    if (!operation) return false;
    pa_operation_set_state_callback(operation, operation_done, this);
    wait_until([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    // A CANCELLED operation, as after the connection dies, or a connection that is no longer ready
    // gives false.
    bool finished = pa_operation_get_state(operation) == PA_OPERATION_DONE && good();
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    pa_operation_unref(operation);
    return finished;
}

void PulseConnection::server_event(pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* raw) {
    auto* self = static_cast<PulseConnection*>(raw);
    if (self->m_events) self->m_events(type, index);
}

Status PulseConnection::subscribe(pa_subscription_mask_t mask, EventHandler handler) {
    // The handler is stored before the callback is installed, so an event that arrives at once
    // finds it.
    m_events = std::move(handler);
    pa_context_set_subscribe_callback(m_context, server_event, this);
    if (!wait_for(pa_context_subscribe(m_context, mask, nullptr, nullptr))) return fail(error_text());
    return {};
}

SinkInput sink_input_from(const pa_sink_input_info& info) {
    SinkInput input;
    input.index = info.index;
    input.sink = info.sink;
    input.client = info.client;
    input.corked = info.corked != 0;
    // A missing proplist or key gives an empty string.
    auto text = [&](const char* key) {
        const char* value = info.proplist ? pa_proplist_gets(info.proplist, key) : nullptr;
        return std::string(value ? value : "");
    };
    std::string pid = text(PA_PROP_APPLICATION_PROCESS_ID);
    std::uint32_t number = 0;
    // The pid is taken only when the whole text parses as a uint32: "4321" gives 4321, while "",
    // "12a" or an overflow leave it at 0.
    auto [end, error] = std::from_chars(pid.data(), pid.data() + pid.size(), number);
    if (error == std::errc() && end == pid.data() + pid.size()) input.pid = number;
    input.name = text(PA_PROP_MEDIA_NAME);
    input.application_name = text(PA_PROP_APPLICATION_NAME);
    return input;
}

namespace {

struct SinkInputList {
    std::vector<SinkInput> inputs;
};

void collect_sink_input(pa_context*, const pa_sink_input_info* info, int eol, void* raw) {
    // A nonzero eol marks the end of the list or an error, and carries no entry.
    if (eol == 0 && info) static_cast<SinkInputList*>(raw)->inputs.push_back(sink_input_from(*info));
}

}  // namespace

Result<std::vector<SinkInput>> list_sink_inputs(PulseConnection& connection) {
    SinkInputList list;
    if (!connection.wait_for(pa_context_get_sink_input_info_list(connection.context(), collect_sink_input, &list)))
        return fail(connection.error_text());
    return std::move(list.inputs);
}

Result<std::optional<SinkInput>> find_sink_input(PulseConnection& connection, std::uint32_t index) {
    SinkInputList list;
    pa_operation* operation = pa_context_get_sink_input_info(connection.context(), index, collect_sink_input, &list);
    // A stream that is gone makes the query fail with "no such entity": that is an answer.
    if (!connection.wait_for(operation) && !connection.good()) return fail(connection.error_text());
    if (list.inputs.empty()) return std::nullopt;
    return list.inputs.front();
}

namespace {

struct SinkLookup {
    std::string name;
    DefaultSink sink;
};

void server_info(pa_context*, const pa_server_info* info, void* raw) {
    // The server can report no default sink name, and then the name stays empty.
    if (info && info->default_sink_name) static_cast<SinkLookup*>(raw)->name = info->default_sink_name;
}

void sink_info(pa_context*, const pa_sink_info* info, int eol, void* raw) {
    if (eol != 0 || !info) return;
    auto& sink = static_cast<SinkLookup*>(raw)->sink;
    sink.index = info->index;
    // A sink without latency control reports no configured latency, only its current one.
    sink.latency = std::chrono::microseconds(std::max(info->configured_latency, info->latency));
}

}  // namespace

Result<DefaultSink> default_sink(PulseConnection& connection) {
    SinkLookup lookup;
    if (!connection.wait_for(pa_context_get_server_info(connection.context(), server_info, &lookup)))
        return fail(connection.error_text());
    // The result of the sink query is not checked here; the `good()` and index checks below cover
    // its failure.
    if (!lookup.name.empty())
        connection.wait_for(
            pa_context_get_sink_info_by_name(connection.context(), lookup.name.c_str(), sink_info, &lookup));
    if (!connection.good()) return fail(connection.error_text());
    // The index remains invalid when there was no default name or the sink callback never
    // delivered an entry.
    if (lookup.sink.index == PA_INVALID_INDEX) return fail(pulse_error_text(PA_ERR_NOENTITY));
    return lookup.sink;
}

}  // namespace qm::os::pulse
