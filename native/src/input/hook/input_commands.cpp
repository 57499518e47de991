/*
 * Page commands that start, restart and stop the input hook and look up key names. Each change to
 * the hook goes through with_input_state, so the running hook sits in one guarded slot. A start
 * first stops and clears whatever hook is there, and the new hook's events reach the page through
 * emit_input_event.
 */
#include "input/hook/input_commands.h"

#include "input/hook/hook_config.h"
#include "input/hook/input_hook.h"
#include "input/keys/key_name.h"

namespace qm {

Result<Json> with_input_state(InputState& state, const std::function<Result<Json>(std::shared_ptr<InputHook>&)>& body) {
    return with_guarded(state.hook, body);
}

namespace {

// Stops the running hook, if any, and starts one with `params`; the state holds no hook after a
// failed start.
Result<Json> restart_hook(App& app, HookStartParams params) {
    return with_input_state(app.states.input, [&](std::shared_ptr<InputHook>& hook) -> Result<Json> {
        // The slot is cleared before the stop, so if the start below fails it stays empty instead
        // of holding a stopped hook.
        if (auto running = std::exchange(hook, nullptr)) stop_input_hook(*running);
        // app is captured by reference, so it must outlive the hook's threads.
        HookStart start{std::move(params), app.os.input,
                        [&app](const InputEvent& event) { emit_input_event(app, event); }};
        // On failure QM_TRY returns the error from the lambda, and the slot stays null.
        hook = QM_TRY(start_input_hook(std::move(start)));
        return Json(nullptr);
    });
}

Result<Json> input_start(App& app, CommandCall& call) {
    HookConfig config = QM_TRY(call.args.get("config", read_hook_config));
    // Before the state is touched: a refused configuration leaves a running hook running.
    QM_TRY_VOID(validate_bindings(config.bindings));
    return restart_hook(app, binding_start_params(config));
}

// A recording takes the same slot, so it replaces any running binding hook.
Result<Json> input_record(App& app, CommandCall&) { return restart_hook(app, record_start_params()); }

Result<Json> stop_running_hook(InputState& state) {
    return with_input_state(state, [](std::shared_ptr<InputHook>& hook) -> Result<Json> {
        if (auto running = std::exchange(hook, nullptr)) stop_input_hook(*running);
        return Json(nullptr);
    });
}

Result<Json> input_stop(App& app, CommandCall&) { return stop_running_hook(app.states.input); }

}  // namespace

// The result is dropped, so a refusal such as a poisoned state goes unreported.
void stop_input(App& app) { (void)stop_running_hook(app.states.input); }

namespace {

Result<Json> key_name_command(App& app, CommandCall& call) {
    std::uint32_t code = QM_TRY(call.args.u32("code"));
    // Without a key-name source the answer is null, not an error; the code argument is still read
    // and checked first.
    if (!app.os.key_names) return Json(nullptr);
    return respond_optional_string(key_name(*app.os.key_names, code));
}

}  // namespace

void register_input_commands(CommandTable& table) {
    table.add("input_start", CommandMode::sync, input_start);
    table.add("input_record", CommandMode::sync, input_record);
    table.add("input_stop", CommandMode::sync, input_stop);
    table.add("key_name", CommandMode::sync, key_name_command);
}

}  // namespace qm
