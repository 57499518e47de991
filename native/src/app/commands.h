#pragma once
// The program's command table: every module's commands, registered by module.
#include "lib/command_table.h"

namespace qm {

CommandTable build_command_table();

}  // namespace qm
