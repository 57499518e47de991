#pragma once
// A running input hook: the hook thread "qm-input-hook" and the forwarding thread
// "qm-input-forward". At most one runs at a time, held in the managed state `InputState`.
#include <cstdint>
#include <memory>

#include "input/hook/hook_config.h"
#include "input/hook/hook_thread.h"
#include "input/hook/input_event.h"
#include "input/hook/native_thread.h"
#include "os/input_source.h"

namespace qm {

class InputHook {
public:
    InputHook(NativeThread hook, NativeThread forward, HookStarted started)
        : m_hook(std::move(hook)), m_forward(std::move(forward)), m_started(std::move(started)) {}
    InputHook(const InputHook&) = delete;
    InputHook& operator=(const InputHook&) = delete;
    // Destroying a hook stops it.
    ~InputHook() { stop(); }

    // Ends both threads and returns once they have ended.
    void stop();

    std::uint32_t thread_id() const { return m_started.thread_id; }

private:
    NativeThread m_hook;
    NativeThread m_forward;
    HookStarted m_started;
};

struct HookStart {
    HookStartParams params;
    os::InputSource* source = nullptr;
    // Called on the forwarding thread for every event.
    InputCallback callback;
    ThreadSpawner spawn = spawn_input_thread;
};

// Starts both threads; waits, without a time-out, for the hook thread's start report.
Result<std::unique_ptr<InputHook>> start_input_hook(HookStart start);

void stop_input_hook(InputHook& hook);

}  // namespace qm
