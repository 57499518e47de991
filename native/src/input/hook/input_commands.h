#pragma once
#include <functional>

#include "lib/command_table.h"

namespace qm {

// input_start, input_record, input_stop and key_name.
void register_input_commands(CommandTable& table);

// Stops the running hook, if any, as input_stop does; its threads have ended on return.
void stop_input(App& app);

// Runs `body` with the input state locked. A body that ends by an exception leaves the state
// poisoned, as a lock whose holder failed; later callers are then refused.
Result<Json> with_input_state(InputState& state, const std::function<Result<Json>(std::shared_ptr<InputHook>&)>& body);

}  // namespace qm
