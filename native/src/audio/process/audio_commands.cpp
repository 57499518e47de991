/*
 * Implements the four audio commands on the shared stream-audio state. stream_audio_start reads a
 * source and a required byte channel, resolves the source to a process id and capture mode, then,
 * under the state's lock, stops any running capture and starts a loopback thread in its place.
 * stream_audio_stop and stop_stream_audio clear the same slot under the same lock, so at most one
 * capture is held at a time. audio_sessions lists sessions on the blocking pool and returns them
 * as JSON.
 */
#include "audio/process/audio_commands.h"

#include <exception>

#include "audio/process/audio_sessions.h"
#include "audio/process/loopback_thread.h"
#include "audio/process/process_info.h"
#include "audio/process/stream_audio_source.h"
#include "audio/process/window_info.h"
#include "input/hook/input_commands.h"
#include "lib/json_read.h"

namespace qm {

namespace {

// The process whose audio is taken, and whether its process tree is included or excluded.
struct LoopbackTarget {
    std::uint32_t pid = 0;
    LoopbackMode mode = LoopbackMode::include_target_tree;
};

// Example: a label whose window belongs to pid 4200 yields pid 4200 with the include mode; a label
// naming this program's own window fails with own_window.
Result<LoopbackTarget> resolve_source(App& app, const StreamAudioSource& source) {
    std::uint32_t own = current_process_id();
    if (const auto* window = std::get_if<WindowSource>(&source)) {
        auto handle = parse_window_label(window->label);
        auto pid = handle ? window_process_id(app.os.windows, *handle) : std::nullopt;
        if (!pid) return fail("no_window");
        if (*pid == own) return fail("own_window");
        return LoopbackTarget{*pid, LoopbackMode::include_target_tree};
    }
    // Screen capture targets this program's own pid in the exclude mode.
    if (std::holds_alternative<ScreenSource>(source)) return LoopbackTarget{own, LoopbackMode::exclude_target_tree};
    std::uint32_t pid = std::get<PidSource>(source).pid;
    // Peaks play no part in the choice; leaving them out spares the UI thread their measuring.
    auto sessions = QM_TRY(list_audio_sessions(app.os.audio, false));
    // The pid must be among the collected sessions, which hold only active ones outside this
    // program's tree; otherwise the call fails with no_audio_session.
    if (std::none_of(sessions.begin(), sessions.end(), [pid](const auto& entry) { return entry.pid == pid; }))
        return fail("no_audio_session");
    return LoopbackTarget{pid, LoopbackMode::include_target_tree};
}

// Runs `body` with the capture state locked; a body that ends by an exception leaves the state
// poisoned, as a lock whose holder failed.
Result<Json> with_capture_state(StreamAudioState& state,
                                const std::function<Result<Json>(std::shared_ptr<StreamCapture>&)>& body) {
    return with_guarded(state.capture, body);
}

void stop_running(std::shared_ptr<StreamCapture>& capture) {
    if (auto running = std::exchange(capture, nullptr)) join_stream_capture(*running);
}

Result<Json> stream_audio_start(App& app, CommandCall& call) {
    auto source = QM_TRY(call.args.get("source", read_stream_audio_source));
    // Passes only when the call carries a byte channel; the argument's value is used just for the
    // error text.
    QM_TRY_VOID(call.args.get("channel", [&call](const Json& value) -> Result<bool> {
        if (!call.channel) return fail(json_read::invalid_type(value, "a byte channel"));
        return true;
    }));
    // The source is resolved before the lock is taken, so a failed lookup leaves any running
    // capture untouched.
    auto target = QM_TRY(resolve_source(app, source));
    QM_TRY_VOID(
        with_capture_state(app.states.stream_audio, [&](std::shared_ptr<StreamCapture>& capture) -> Result<Json> {
            // The old thread is joined before the new one starts; if starting then fails, the slot
            // stays empty.
            stop_running(capture);
            capture = QM_TRY(start_loopback_thread(
                LoopbackStart{target.mode, target.pid, call.channel, app.os.audio, app.os.events}));
            return Json(nullptr);
        }));
    // A name that cannot be read is returned as null; the capture still runs.
    auto name = process_name_by_pid(target.pid);
    return Json{{"pid", target.pid}, {"processName", name ? Json(*name) : Json(nullptr)}};
}

Result<Json> stop_capture(StreamAudioState& state) {
    return with_capture_state(state, [](std::shared_ptr<StreamCapture>& capture) -> Result<Json> {
        stop_running(capture);
        return Json(nullptr);
    });
}

Result<Json> stream_audio_stop(App& app, CommandCall&) { return stop_capture(app.states.stream_audio); }

Result<Json> capture_window_info_command(App& app, CommandCall& call) {
    auto label = QM_TRY(call.args.string("label"));
    return capture_window_info(app.os.windows, label);
}

// Runs on a worker; the session list itself goes to the pool for blocking work.
Result<Json> audio_sessions(App& app, CommandCall&) {
    os::AudioBackend* backend = app.os.audio;
    try {
        // get() blocks this worker, not the UI thread; an exception from the pool task is turned
        // into a failure below.
        auto entries = QM_TRY(app.runtime().blocking([backend] { return list_audio_sessions(backend); }).get());
        Json list = Json::array();
        for (const auto& entry : entries) list.push_back(audio_session_json(entry));
        return list;
    } catch (const std::exception& failure) {
        return fail(failure.what());
    }
}

}  // namespace

// The status, including a poisoned-state failure, is discarded.
void stop_stream_audio(App& app) { (void)stop_capture(app.states.stream_audio); }

void register_audio_commands(CommandTable& table) {
    table.add("stream_audio_start", CommandMode::sync, stream_audio_start);
    table.add("stream_audio_stop", CommandMode::sync, stream_audio_stop);
    table.add("capture_window_info", CommandMode::sync, capture_window_info_command);
    // Only the session list runs async; the other three run synchronously.
    table.add("audio_sessions", CommandMode::async, audio_sessions);
}

}  // namespace qm
