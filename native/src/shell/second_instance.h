#pragma once
// The running instance's side of a second start of the default profile.
#include <string>
#include <vector>

#include "lib/app.h"

namespace qm {

// Brings the main window to the front and sends the first invite among `args` (program path
// first) to the page as `deep-link`. The working directory is not used.
void on_second_instance(App& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace qm
