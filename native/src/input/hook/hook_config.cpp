/*
 * Decodes the page's hook configuration from JSON, checks its bindings and derives the hook's
 * start parameters. read_hook_config reads the bindings and the delay; validate_bindings is meant
 * to pass on that result before binding_start_params folds the key codes and sets the mouse and
 * foreground flags. record_start_params gives fixed parameters for recording.
 */
#include "input/hook/hook_config.h"

#include <algorithm>

#include "lib/json_read.h"
#include "os/key_code.h"

namespace qm {

namespace {

// The order follows BindingAction's values 0, 1 and 2, so an index converts to the enum and back;
// binding_action_name indexes this array directly.
constexpr const char* ACTION_NAMES[] = {"pushToTalk", "toggleMute", "toggleDeafen"};

Result<BindingAction> read_action(const Json& value) {
    if (!value.is_string()) return fail(json_read::invalid_type(value, "variant identifier"));
    const auto& text = value.get_ref<const std::string&>();
    // Matching is exact and case-sensitive: "toggleDeafen" at index 2 gives toggle_deafen, while
    // "ToggleDeafen" falls through to the error.
    for (std::size_t i = 0; i < std::size(ACTION_NAMES); ++i)
        if (text == ACTION_NAMES[i]) return BindingAction(i);
    return fail("unknown variant `" + text + "`, expected one of `pushToTalk`, `toggleMute`, `toggleDeafen`");
}

Result<Binding> read_binding(const Json& value) {
    QM_TRY_VOID(json_read::expect_object(value, "Binding"));
    Binding binding;
    binding.action = QM_TRY(json_read::field(value, "action", read_action));
    // Every element must read as a u32; a single bad element fails the whole configuration.
    binding.keys = QM_TRY(
        json_read::field(value, "keys", [](const Json& keys) { return json_read::as_vec(keys, json_read::as_u32); }));
    return binding;
}

bool is_bindable(std::uint32_t code) {
    return (code >= 3 && code <= 254) || (code >= MOUSE_MIDDLE && code <= MOUSE_EXTRA_2);
}

}  // namespace

const char* binding_action_name(BindingAction action) { return ACTION_NAMES[std::size_t(action)]; }

Result<HookConfig> read_hook_config(const Json& value) {
    QM_TRY_VOID(json_read::expect_object(value, "HookConfig"));
    HookConfig config;
    config.bindings = QM_TRY(
        json_read::field(value, "bindings", [](const Json& list) { return json_read::as_vec(list, read_binding); }));
    config.release_delay_ms = QM_TRY(json_read::field(value, "releaseDelayMs", json_read::as_u32));
    return config;
}

Status validate_bindings(const std::vector<Binding>& bindings) {
    for (const auto& binding : bindings) {
        bool size_ok = !binding.keys.empty() && binding.keys.size() <= MAX_BINDING_KEYS;
        if (!size_ok || !std::all_of(binding.keys.begin(), binding.keys.end(), is_bindable))
            return fail("invalid_binding");
    }
    return {};
}

HookStartParams binding_start_params(const HookConfig& config) {
    HookStartParams params;
    for (const auto& binding : config.bindings) {
        Binding folded{binding.action, {}};
        for (auto code : binding.keys) {
            // The test uses the code before folding: any code above 65535 turns on mouse watching.
            if (code > 65535) params.mouse = true;
            folded.keys.push_back(fold_key_code(code));
        }
        // Only push-to-talk bindings ask for the foreground watch; toggle bindings alone leave it
        // off.
        if (binding.action == BindingAction::push_to_talk) params.foreground = true;
        params.bindings.bindings.push_back(std::move(folded));
    }
    // One false flag per binding, in the same order as the bindings.
    params.bindings.active.assign(params.bindings.bindings.size(), false);
    // 2500 ms becomes 1000 ms; 0 keeps releases immediate.
    params.release_delay = std::chrono::milliseconds(std::min<std::uint32_t>(config.release_delay_ms, 1000));
    return params;
}

HookStartParams record_start_params() {
    HookStartParams params;
    params.record = true;
    params.mouse = true;
    return params;
}

}  // namespace qm
