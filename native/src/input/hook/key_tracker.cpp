/*
 * Turns key-down and key-up codes into a list of held keys, then either records the largest
 * combination held or checks every binding against that list and sends a message on each change.
 * handle_key_event is the single entry for key changes. sweep_stuck_keys feeds its releases
 * through handle_key_event, so both paths share the same held list and finished flag.
 */
#include "input/hook/key_tracker.h"

#include <algorithm>

namespace qm {

namespace {

bool holds(const std::vector<std::uint32_t>& set, std::uint32_t code) {
    return std::find(set.begin(), set.end(), code) != set.end();
}

}  // namespace

KeyTracker::KeyTracker(HookStartParams params, Send send) : m_params(std::move(params)), m_send(std::move(send)) {
    // One flag per binding, all false, so a binding's first message comes only when all its keys
    // go down.
    m_params.bindings.active.assign(m_params.bindings.bindings.size(), false);
}

void KeyTracker::handle_key_event(bool pressed, std::uint32_t code) {
    // Once a recording has finished, every later event is ignored, including releases from a
    // sweep.
    if (m_finished) return;
    auto it = std::find(m_pressed.begin(), m_pressed.end(), code);
    if (pressed) {
        // Auto-repeat, or the other one of a folded left/right pair.
        if (it != m_pressed.end()) return;
        m_pressed.push_back(code);
    } else {
        // A key that was down before the hook started.
        if (it == m_pressed.end()) return;
        m_pressed.erase(it);
    }
    if (m_params.record)
        update_recording();
    else
        update_bindings();
}

void KeyTracker::update_recording() {
    // m_largest keeps the biggest set seen. Pressing Ctrl, Shift and K and then letting go of K
    // first still records all three, because the later sets of two never replace the set of three.
    if (m_pressed.size() > m_largest.size()) m_largest = m_pressed;
    bool over_limit = m_pressed.size() > MAX_BINDING_KEYS;
    // Reports when every key is up after at least one press. It also reports as soon as one more
    // key than MAX_BINDING_KEYS is down, and m_largest then holds that over-limit set.
    if ((m_pressed.empty() && !m_largest.empty()) || over_limit) {
        auto keys = std::exchange(m_largest, {});
        std::sort(keys.begin(), keys.end());
        m_send(HookMessage::recorded(std::move(keys)));
        m_finished = true;
    }
}

void KeyTracker::update_bindings() {
    auto& mode = m_params.bindings;
    bool ptt_changed = false;
    bool ptt_last = false;
    for (std::size_t i = 0; i < mode.bindings.size(); ++i) {
        const Binding& binding = mode.bindings[i];
        // A binding with no keys counts as down, since all_of on an empty range is true.
        bool down = std::all_of(binding.keys.begin(), binding.keys.end(),
                                [&](std::uint32_t key) { return holds(m_pressed, key); });
        // Only changes send: a binding that stays down while other keys go down sends nothing
        // more.
        if (down == mode.active[i]) continue;
        mode.active[i] = down;
        if (binding.action == BindingAction::push_to_talk) {
            m_send(HookMessage::ptt(down));
            ptt_changed = true;
            ptt_last = down;
        } else if (down) {
            m_send(HookMessage::toggle(binding.action));
        }
    }
    // When several push-to-talk bindings change in one event, the last one in binding order
    // decides whether the sweep runs.
    if (ptt_changed) m_sweep_running = ptt_last;
}

void KeyTracker::check_foreground_elevation(bool elevated) {
    if (elevated == m_last_elevated) return;
    m_last_elevated = elevated;
    m_send(HookMessage::elevated_foreground(elevated));
}

void KeyTracker::sweep_stuck_keys(const std::function<bool(std::uint32_t)>& is_down) {
    // Collected first: releasing changes the set being walked.
    std::vector<std::uint32_t> stuck;
    for (auto code : m_pressed)
        if (!is_down(code)) stuck.push_back(code);
    for (auto code : stuck) handle_key_event(false, code);
}

}  // namespace qm
