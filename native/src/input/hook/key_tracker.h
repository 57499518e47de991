#pragma once
// The hook thread's view of the keyboard: the keys that are down, and what each change of that set
// means for the bindings or the recording. Runs on the hook thread only and never blocks.
#include <cstdint>
#include <functional>
#include <vector>

#include "input/hook/hook_config.h"
#include "input/hook/hook_message.h"

namespace qm {

class KeyTracker {
public:
    // `send` must not block; its failures are ignored.
    using Send = std::function<void(HookMessage)>;

    KeyTracker(HookStartParams params, Send send);

    // A key (already folded) or mouse code went down or up.
    void handle_key_event(bool pressed, std::uint32_t code);

    // The foreground window changed; `elevated` tells whether its process is elevated.
    void check_foreground_elevation(bool elevated);

    // Releases every held key that `is_down` says is up again, in the set's order.
    void sweep_stuck_keys(const std::function<bool(std::uint32_t)>& is_down);

    // The sweep runs while push-to-talk is held.
    bool sweep_running() const { return m_sweep_running; }

    // A recording ends by itself once it has reported one combination, or as soon as more keys are
    // held than a binding can have, so a page cannot keep a global key logger running.
    bool finished() const { return m_finished; }

    const std::vector<std::uint32_t>& pressed() const { return m_pressed; }

private:
    void update_recording();
    void update_bindings();

    HookStartParams m_params;
    Send m_send;
    // In the order the keys went down; a handful of entries at most.
    std::vector<std::uint32_t> m_pressed;
    std::vector<std::uint32_t> m_largest;
    bool m_sweep_running = false;
    bool m_last_elevated = false;
    bool m_finished = false;
};

}  // namespace qm
