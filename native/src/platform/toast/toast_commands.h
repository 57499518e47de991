#pragma once
// The commands `notify_show` and `notify_clear`, and what a click on a toast does.
#include <optional>
#include <string>

#include "lib/app.h"
#include "lib/command_table.h"

namespace qm {

// A click on a toast or one of its buttons: the clicked arguments (the toast's own when they are
// missing or empty) go to the page in the event `toast`, after the main window has come up.
void on_toast_activated(App& app, const std::string& toast_args, std::optional<std::string> arguments);

void register_toast_commands(CommandTable& table);

}  // namespace qm
