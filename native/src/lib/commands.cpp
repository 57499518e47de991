// Registers every module's commands. A command whose body is not built answers "not found".
#include "lib/command_table.h"

#include "agent/agent_commands.h"

namespace qm {

CommandTable build_command_table() {
    CommandTable table;
    register_core_commands(table);
    register_agent_commands(table);
    return table;
}

}  // namespace qm
