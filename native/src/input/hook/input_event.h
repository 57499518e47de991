#pragma once
// The payload of the event `input`.
#include <cstdint>
#include <functional>
#include <vector>

#include "input/hook/hook_config.h"
#include "lib/json.h"

namespace qm {

struct App;

struct InputEvent {
    enum class Kind : std::uint8_t { ptt, toggle, elevated_foreground, recorded };
    Kind kind = Kind::ptt;
    // ptt: active; elevated_foreground: elevated.
    bool flag = false;
    BindingAction action = BindingAction::toggle_mute;
    std::vector<std::uint32_t> keys;

    static InputEvent ptt(bool active) { return {Kind::ptt, active, {}, {}}; }
    bool operator==(const InputEvent&) const = default;
};

// {"kind":"ptt","active":true}, {"kind":"toggle","action":"toggleMute"},
// {"kind":"elevatedForeground","elevated":false}, {"kind":"recorded","keys":[17,75]}.
Json input_event_json(const InputEvent& event);

// Hands each event to the page; owned by the forwarding thread.
using InputCallback = std::function<void(const InputEvent&)>;

// Emits `input` to every web view; failures are ignored.
void emit_input_event(App& app, const InputEvent& event);

}  // namespace qm
