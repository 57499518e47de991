#include "os/linux/pulse_audio_backend.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>

#include "os/linux/pulse_connection.h"

namespace qm::os {

namespace pulse {

namespace {

using namespace std::chrono_literals;

// Level readings per stream before a peak counts as measured.
constexpr int PEAK_READINGS = 4;
// A monitor carries only what the output mixes after it joined, and an output mixes as far ahead
// as its latency, which is about 2 s while no stream asks for less (a player at the sound server's
// default buffer): the first levels can come that long after the start. The wait is the output's
// latency with some slack, within bounds; a stream that sends nothing meanwhile reads 0.
constexpr auto PEAK_WAIT_SLACK = 400ms;
constexpr auto PEAK_WAIT_MIN = 250ms;
constexpr auto PEAK_WAIT_MAX = 3000ms;

std::chrono::milliseconds peak_wait(std::chrono::microseconds output_latency) {
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(output_latency) + PEAK_WAIT_SLACK;
    return std::clamp<std::chrono::milliseconds>(wait, PEAK_WAIT_MIN, PEAK_WAIT_MAX);
}

// A peak-detecting monitor of one sink input: the server sends one level per 10 ms.
struct PeakMeter {
    PulseConnection* connection = nullptr;
    pa_stream* stream = nullptr;
    float peak = 0.0F;
    int readings = 0;
    bool ended = false;
};

void peak_read(pa_stream* stream, std::size_t, void* raw) {
    auto* meter = static_cast<PeakMeter*>(raw);
    const void* data = nullptr;
    std::size_t size = 0;
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &size) == 0 && size > 0) {
        if (data)
            for (std::size_t at = 0; at + sizeof(float) <= size; at += sizeof(float)) {
                float level = 0.0F;
                std::memcpy(&level, static_cast<const char*>(data) + at, sizeof level);
                meter->peak = std::max(meter->peak, std::fabs(level));
                ++meter->readings;
            }
        pa_stream_drop(stream);
    }
    meter->connection->signal();
}

void peak_state(pa_stream* stream, void* raw) {
    auto* meter = static_cast<PeakMeter*>(raw);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) meter->ended = true;
    meter->connection->signal();
}

// Lock held. Starts a meter on `input`; a meter that cannot start reads 0.
void start_meter(PulseConnection& connection, const SinkInput& input, PeakMeter& meter) {
    meter.connection = &connection;
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 100, 1};
    meter.stream = pa_stream_new(connection.context(), "Quillmarch peak", &spec, nullptr);
    if (!meter.stream) {
        meter.ended = true;
        return;
    }
    pa_stream_set_read_callback(meter.stream, peak_read, &meter);
    pa_stream_set_state_callback(meter.stream, peak_state, &meter);
    pa_stream_set_monitor_stream(meter.stream, input.index);
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    attr.fragsize = sizeof(float);
    auto flags = pa_stream_flags_t(PA_STREAM_PEAK_DETECT | PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(meter.stream, nullptr, &attr, flags) < 0) meter.ended = true;
}

void stop_meter(PeakMeter& meter) {
    if (!meter.stream) return;
    pa_stream_set_read_callback(meter.stream, nullptr, nullptr);
    pa_stream_set_state_callback(meter.stream, nullptr, nullptr);
    pa_stream_disconnect(meter.stream);
    pa_stream_unref(meter.stream);
    meter.stream = nullptr;
}

// Lock held: measures the peaks of the active streams all at once.
void measure_peaks(PulseConnection& connection, const std::vector<SinkInput>& inputs,
                   std::vector<AudioSession>& sessions, std::chrono::milliseconds wait) {
    std::vector<PeakMeter> meters(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i)
        if (sessions[i].active) start_meter(connection, inputs[i], meters[i]);
    connection.wait_until(
        [&] {
            return std::all_of(meters.begin(), meters.end(),
                               [](const PeakMeter& m) { return !m.stream || m.ended || m.readings >= PEAK_READINGS; });
        },
        wait);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        sessions[i].peak = meters[i].peak;
        stop_meter(meters[i]);
    }
}

}  // namespace

Result<std::vector<AudioSession>> list_sessions(bool peaks) {
    auto connection = QM_TRY(PulseConnection::open("Quillmarch sessions"));
    std::vector<AudioSession> sessions;
    {
        auto lock = connection->lock();
        DefaultSink sink = QM_TRY(default_sink(*connection));
        auto all = QM_TRY(list_sink_inputs(*connection));
        std::vector<SinkInput> inputs;
        std::copy_if(all.begin(), all.end(), std::back_inserter(inputs),
                     [&sink](const auto& in) { return in.sink == sink.index; });
        for (const auto& input : inputs) sessions.push_back({input.pid, !input.corked, 0.0F});
        if (peaks) measure_peaks(*connection, inputs, sessions, peak_wait(sink.latency));
    }
    return sessions;
}

}  // namespace pulse

namespace {

class PulseAudioBackend : public AudioBackend {
public:
    Result<std::vector<AudioSession>> list_sessions(bool peaks) override { return pulse::list_sessions(peaks); }
    Result<std::unique_ptr<LoopbackStream>> open_loopback(StreamFilter wanted) override {
        return pulse::open_pulse_loopback(std::move(wanted));
    }
};

}  // namespace

std::unique_ptr<AudioBackend> make_pulse_audio_backend() { return std::make_unique<PulseAudioBackend>(); }

}  // namespace qm::os
