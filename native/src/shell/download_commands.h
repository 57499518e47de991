#pragma once
// `download_start`: saves a chat server's file in the user's Downloads folder, reports its
// progress with the event `download-progress` and shows the finished file in the file manager.
#include "lib/command_table.h"

namespace qm {

void register_download_commands(CommandTable& table);

}  // namespace qm
