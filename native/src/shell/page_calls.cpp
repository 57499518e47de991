/*
 * Sends a page call to the shell's functions or to the command table, and rejects it through its
 * responder when neither takes it.
 */
#include "shell/page_calls.h"

#include "manifest/manifest.h"

namespace qm {

std::string not_permitted_text(std::string_view name) { return std::string(name) + " not allowed"; }

std::string not_available_text(std::string_view name) {
    return std::string(name) + " is not available in this window shell";
}

void route_page_call(App& app, const CommandTable& commands, const ShellFunctionHandler& shell_functions,
                     PageCall call) {
    auto responder = call.responder;
    if (call.name.starts_with("plugin:")) {
        // Checked before any of the shell's own code sees the call.
        if (!capability_allows(call.name)) return responder->reject(not_permitted_text(call.name));
        // Both a missing handler and a handler answering false give "not available".
        if (!shell_functions || !shell_functions(call)) responder->reject(not_available_text(call.name));
        return;
    }
    // The name is copied because `call` is moved into the table.
    std::string name = call.name;
    if (!commands.handle(app, std::move(call))) responder->reject(not_found_text(name));
}

}  // namespace qm
