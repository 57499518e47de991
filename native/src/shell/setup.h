#pragma once
// The one-time setup on the UI thread before the main window shows, and the hand-over from a
// second start of the default profile.
#include <string>
#include <vector>

#include "lib/app.h"
#include "lib/result.h"

namespace qm {

Status setup(App& app);

void on_second_instance(App& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace qm
