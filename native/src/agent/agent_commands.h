#pragma once
#include "lib/command_table.h"

namespace qm {

// agent_listen, agent_selftest, agent_hook_path.
void register_agent_commands(CommandTable& table);

}  // namespace qm
