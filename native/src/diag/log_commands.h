#pragma once
// The page's side of the log: log_write and logs_open.
namespace qm {

class CommandTable;

void register_log_commands(CommandTable& table);

}  // namespace qm
