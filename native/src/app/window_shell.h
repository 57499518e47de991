#pragma once
// The window shell: hosts the page in a web view, carries commands and events, and runs the UI
// event loop. `run_window_shell` returns the process's exit code when the loop ends.
#include <functional>
#include <string>
#include <vector>

#include "lib/app.h"
#include "lib/command_table.h"
#include "manifest/manifest.h"

namespace qm::app {

struct ShellLaunch {
    Manifest manifest;
    App* app = nullptr;
    const CommandTable* commands = nullptr;
    // Called once on the UI thread after the loop has started and the hidden main window exists;
    // a failure ends the program with the text on standard error.
    std::function<Status(App&)> setup;
    // The single-instance guard's name (none when empty): a later start of the same name hands
    // over its arguments and exits.
    std::string instance_name;
    std::function<void(App&, const std::vector<std::string>& args, const std::string& cwd)> on_second_instance;
    std::vector<std::string> args;
};

Result<int> run_window_shell(ShellLaunch launch);

}  // namespace qm::app
