#pragma once
// The tray icon: built by setup from the default state, replaced whole by every `tray_update`,
// its clicks turned into window actions or `tray` events.
#include <string>

#include "lib/app.h"
#include "lib/command_table.h"
#include "os/tray_host.h"
#include "shell/tray_state.h"

namespace qm {

// Creates the tray with the default state and stores it in `Shell`. Without a tray host nothing is
// created and the tray stays empty.
Status create_tray(App& app);

// Replaces menu, tooltip and icon; "no_tray" before the tray exists. The first failing call ends
// the update with its text; what was set before it stays.
Status update_tray(App& app, const TrayState& state);

void on_tray_menu_event(App& app, const std::string& id);
void on_tray_icon_event(App& app, os::TrayIconEvent event);

// `tray_update`.
void register_tray_commands(CommandTable& table);

}  // namespace qm
