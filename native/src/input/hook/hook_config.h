#pragma once
// What the page asks the input hook to watch for, checked and turned into the hook's start
// parameters.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/json.h"
#include "lib/result.h"

namespace qm {

enum class BindingAction : std::uint8_t { push_to_talk = 0, toggle_mute = 1, toggle_deafen = 2 };

// "pushToTalk", "toggleMute", "toggleDeafen".
const char* binding_action_name(BindingAction action);

struct Binding {
    BindingAction action = BindingAction::push_to_talk;
    std::vector<std::uint32_t> keys;
};

struct HookConfig {
    std::vector<Binding> bindings;
    std::uint32_t release_delay_ms = 0;
};

inline constexpr std::size_t MAX_BINDING_KEYS = 4;

// Decodes the `config` argument; errors are worded as the argument reading words them.
Result<HookConfig> read_hook_config(const Json& value);

// "invalid_binding" for the first binding without keys, with more than four, or with a code outside
// 3..254 and the three mouse codes. Looks at the codes as given, before folding.
Status validate_bindings(const std::vector<Binding>& bindings);

// Binding mode: the folded bindings in order and whether each is held right now.
struct BindingMode {
    std::vector<Binding> bindings;
    std::vector<bool> active;
};

struct HookStartParams {
    // Record mode instead of binding mode: report the largest combination held at once.
    bool record = false;
    BindingMode bindings;
    // Also watch the middle and extra mouse buttons.
    bool mouse = false;
    // Watch whether the foreground window belongs to an elevated process.
    bool foreground = false;
    std::chrono::milliseconds release_delay{0};
};

// The parameters of a validated configuration: flags derived from the bindings, codes folded, the
// delay capped at one second.
HookStartParams binding_start_params(const HookConfig& config);

// A recording always watches the mouse and never the foreground window, without release delay.
HookStartParams record_start_params();

}  // namespace qm
