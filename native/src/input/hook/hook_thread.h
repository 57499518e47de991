#pragma once
// The body of the thread "qm-input-hook": connects to the desktop's input, reports its start once,
// then turns key changes into hook messages until it is told to quit.
#include <chrono>
#include <cstdint>
#include <memory>

#include "input/hook/channel.h"
#include "input/hook/hook_config.h"
#include "input/hook/hook_message.h"
#include "lib/result.h"
#include "os/input_source.h"

namespace qm {

struct HookStarted {
    // The hook thread's system thread id.
    std::uint32_t thread_id = 0;
    // What stopping the hook asks to quit; expires when the hook thread has ended.
    std::weak_ptr<os::InputConnection> connection;
};

using StartReport = Result<HookStarted>;

struct HookThreadStart {
    HookStartParams params;
    os::InputSource* source = nullptr;
    Channel<HookMessage>::Sender messages;
    Channel<StartReport>::Sender report;
};

// While push-to-talk is held, keys whose release went unseen are looked up this often.
inline constexpr std::chrono::milliseconds SWEEP_PERIOD{250};

void run_input_hook_thread(HookThreadStart start);

}  // namespace qm
