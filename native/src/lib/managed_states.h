#pragma once
// The eight managed states: created once at start-up, lent to commands and tasks, never replaced.
#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lib/geometry.h"

namespace qm {

struct UpdateDescriptor;
struct CpuSample;
class InputHook;
class StreamCapture;
class AgentListener;
namespace os {
class TrayIcon;
}

// A lock around a value. C++ locks cannot be poisoned, so a holder that failed half-way marks the
// value `poisoned` itself and later users answer as a poisoned lock would make them.
template <class T>
struct Guarded {
    mutable std::mutex mutex;
    T value{};
    bool poisoned = false;
};

inline constexpr const char* POISONED_LOCK_TEXT = "poisoned lock: another task failed inside";

// Runs `body` on the value under its lock; a poisoned value answers the poisoned-lock text, and a
// body that throws leaves the value poisoned.
template <class T, class Body>
auto with_guarded(Guarded<T>& guarded, Body&& body) -> decltype(body(guarded.value)) {
    std::lock_guard lock(guarded.mutex);
    if (guarded.poisoned) return std::unexpected<std::string>(POISONED_LOCK_TEXT);
    try {
        return body(guarded.value);
    } catch (...) {
        guarded.poisoned = true;
        throw;
    }
}

struct PendingUpdate {
    Guarded<std::shared_ptr<const UpdateDescriptor>> descriptor;
};

struct AgentPipe {
    std::shared_ptr<std::atomic<bool>> project = std::make_shared<std::atomic<bool>>(false);
    Guarded<std::shared_ptr<AgentListener>> listener;
};

struct Shell {
    std::filesystem::path data_dir;
    Guarded<std::optional<Geometry>> geometry;
    Guarded<std::shared_ptr<os::TrayIcon>> tray_icon;
    std::atomic<bool> close_to_tray{true};
    std::atomic<bool> quitting{false};
};

struct Diag {
    std::filesystem::path logs_dir;
    Guarded<std::shared_ptr<CpuSample>> cpu_sample;
    std::mutex log_lock;
};

struct PendingInvite {
    Guarded<std::optional<std::string>> url;
};

struct Profile {
    std::string name;
    std::filesystem::path dir;
    bool start_minimized = false;
};

struct InputState {
    Guarded<std::shared_ptr<InputHook>> hook;
};

struct StreamAudioState {
    Guarded<std::shared_ptr<StreamCapture>> capture;
};

// Held together in registration order; the process ends without tearing them down.
struct ManagedStates {
    PendingUpdate pending_update;
    AgentPipe agent_pipe;
    Shell shell;
    Diag diag;
    PendingInvite pending_invite;
    Profile profile;
    InputState input;
    StreamAudioState stream_audio;
};

// Fills the states' initial values for a profile, its data directory and start mode.
void init_managed_states(ManagedStates& states, const std::string& profile, const std::filesystem::path& data_dir,
                         bool start_minimized, std::optional<std::string> pending_invite);

}  // namespace qm
