#include "audio/process/loopback_thread.h"

#include <chrono>
#include <optional>

#include "audio/process/audio_sessions.h"
#include "audio/process/loopback_mixer.h"
#include "audio/process/process_info.h"
#include "audio/process/stream_audio_frame.h"
#include "input/hook/channel.h"

namespace qm {

namespace {

using namespace std::chrono_literals;
constexpr auto STOP_CHECK = 200ms;

struct LoopbackThreadInputs {
    LoopbackStart start;
    std::shared_ptr<std::atomic<bool>> stop;
    Channel<Status>::Sender report;
};

// Which playback streams belong to the capture, by the process that plays them.
os::AudioBackend::StreamFilter stream_filter(LoopbackMode mode, std::uint32_t target) {
    if (mode == LoopbackMode::include_target_tree)
        return [target](std::uint32_t pid) { return pid != 0 && descends_from(pid, target); };
    // Streams that name no process are not the program's own.
    return [target](std::uint32_t pid) { return pid == 0 || !descends_from(pid, target); };
}

// Tells when the captured process tree is gone: its root has ended (or its id went to another
// process). Looks at most once per stop-check period.
class TargetWatch {
public:
    TargetWatch(LoopbackMode mode, std::uint32_t target)
        : m_watch(mode == LoopbackMode::include_target_tree), m_target(target) {
        auto stat = m_watch ? read_proc_stat(target) : std::nullopt;
        m_known = stat.has_value();
        if (stat) m_start_time = stat->start_time;
    }
    bool gone(std::chrono::steady_clock::time_point now) {
        if (!m_watch || now - m_checked < STOP_CHECK) return false;
        m_checked = now;
        return !m_known || !process_runs(m_target, m_start_time);
    }

private:
    bool m_watch;
    std::uint32_t m_target;
    bool m_known = false;
    std::uint64_t m_start_time = 0;
    std::chrono::steady_clock::time_point m_checked{};
};

// Captures until the stop flag, the end of the target or a failure; answers the failure.
std::optional<std::string> capture_frames(os::LoopbackStream& stream, LoopbackThreadInputs& in) {
    PendingAudio pending;
    LoopbackMixer mixer;
    StreamAudioFrame frame{};
    TargetWatch target(in.start.mode, in.start.target);
    ByteChannel* channel = in.start.channel.get();
    auto send = [channel](std::span<const std::byte> bytes) {
        if (channel) channel->send(bytes.data(), bytes.size());  // a lost frame is not an error
    };
    while (!in.stop->load()) {
        if (stream.wait(STOP_CHECK)) {
            auto now = LoopbackMixer::Clock::now();
            auto drained = stream.drain([&](std::uint32_t id, const float* samples, std::size_t frames) {
                mixer.add(id, samples, frames, now);
            });
            if (!drained) return std::move(drained).error();
        }
        auto now = LoopbackMixer::Clock::now();
        mixer.mix(pending, now);
        cut_frames(pending, frame, wall_clock_now_ms, send);
        if (target.gone(now)) break;
    }
    return std::nullopt;
}

void run_loopback_capture(LoopbackThreadInputs in) {
    std::optional<std::string> error;
    Result<std::unique_ptr<os::LoopbackStream>> opened = fail(NO_SOUND_SYSTEM_TEXT);
    if (in.start.backend) opened = in.start.backend->open_loopback(stream_filter(in.start.mode, in.start.target));
    if (!opened) {
        error = opened.error();
        in.report.send(fail(std::move(opened).error()));
    } else {
        in.report.send({});
        error = capture_frames(**opened, in);
        opened->reset();
    }
    if (!in.stop->load() && in.start.events)
        in.start.events->emit(STREAM_AUDIO_ENDED_EVENT, error ? Json(*error) : Json(nullptr));
}

}  // namespace

void StreamCapture::join() {
    m_stop->store(true);
    m_thread.join();
}

void join_stream_capture(StreamCapture& capture) { capture.join(); }

Result<std::shared_ptr<StreamCapture>> start_loopback_thread(LoopbackStart start) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto [report_tx, report_rx] = Channel<Status>::make();
    // std::function wants a copyable body; the thread takes the one copy's contents.
    auto inputs =
        std::make_shared<LoopbackThreadInputs>(LoopbackThreadInputs{std::move(start), stop, std::move(report_tx)});
    auto thread = QM_TRY(
        NativeThread::spawn("qm-loopback", 2 * 1024 * 1024, [inputs] { run_loopback_capture(std::move(*inputs)); }));
    inputs.reset();
    auto report = report_rx.receive();
    if (!report || !*report) {
        thread.join();
        return fail(report ? std::move(*report).error() : std::string(LOOPBACK_DIED_TEXT));
    }
    return std::make_shared<StreamCapture>(std::move(stop), std::move(thread));
}

}  // namespace qm
