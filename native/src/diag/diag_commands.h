#pragma once
// process_stats, system_info and diagnostics_export: what the settings page shows about the program's
// health and the report it saves.
namespace qm {

class CommandTable;

void register_diag_commands(CommandTable& table);

}  // namespace qm
