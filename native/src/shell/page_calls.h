#pragma once
// Where a page call goes: names of the shell's own functions ("plugin:GROUP|fn") only when the
// capability list permits them, every other name to the command table.
#include <functional>
#include <string>
#include <string_view>

#include "lib/app.h"
#include "lib/command_table.h"

namespace qm {

// Runs a permitted shell function and answers through the call's responder; false when this shell
// has no body for it.
using ShellFunctionHandler = std::function<bool(PageCall&)>;

void route_page_call(App& app, const CommandTable& commands, const ShellFunctionHandler& shell_functions,
                     PageCall call);

// The rejection of a shell function outside the capability list.
std::string not_permitted_text(std::string_view name);
// The rejection of a permitted shell function that means nothing on this desktop.
std::string not_available_text(std::string_view name);

}  // namespace qm
