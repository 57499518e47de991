#pragma once
// What the hook thread tells the forwarding thread.
#include <cstdint>
#include <vector>

#include "input/hook/hook_config.h"

namespace qm {

struct HookMessage {
    enum class Kind : std::uint8_t { recorded, ptt, action, elevated_foreground };
    Kind kind = Kind::ptt;
    // ptt: active; elevated_foreground: elevated.
    bool flag = false;
    BindingAction action = BindingAction::toggle_mute;
    // recorded: the combination, ascending.
    std::vector<std::uint32_t> keys;

    static HookMessage recorded(std::vector<std::uint32_t> keys) {
        return {Kind::recorded, false, {}, std::move(keys)};
    }
    static HookMessage ptt(bool active) { return {Kind::ptt, active, {}, {}}; }
    static HookMessage toggle(BindingAction action) { return {Kind::action, false, action, {}}; }
    static HookMessage elevated_foreground(bool elevated) { return {Kind::elevated_foreground, elevated, {}, {}}; }

    bool operator==(const HookMessage&) const = default;
};

}  // namespace qm
