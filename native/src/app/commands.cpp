// Registers every module's commands. A command whose body is not built answers "not found".
#include "app/commands.h"

#include "agent/agent_commands.h"
#include "audio/process/audio_commands.h"
#include "diag/diag_commands.h"
#include "diag/log.h"
#include "diag/log_commands.h"
#include "input/hook/input_commands.h"
#include "lib/process_tree.h"
#include "lib/settings.h"
#include "lib/vault.h"
#include "platform/registry/autostart.h"
#include "platform/taskbar/taskbar_badge.h"
#include "platform/toast/toast_commands.h"
#include "shell/download_commands.h"
#include "shell/tray.h"
#include "shell/window_control.h"
#include "update/update_commands.h"

namespace qm {

// Runs each module's register function on a fresh table in the order listed and returns the filled
// table by value.
CommandTable build_command_table() {
    CommandTable table;
    register_core_commands(table);
    register_vault_commands(table);
    register_settings_commands(table);
    register_log_commands(table);
    register_input_commands(table);
    // The update commands are handed log_warn to report warnings through; no other module here
    // takes an argument besides the table.
    register_update_commands(table, log_warn);
    register_agent_commands(table);
    register_toast_commands(table);
    register_taskbar_commands(table);
    register_audio_commands(table);
    register_window_commands(table);
    register_memory_commands(table);
    register_tray_commands(table);
    register_autostart_commands(table);
    register_diag_commands(table);
    register_download_commands(table);
    return table;
}

}  // namespace qm
