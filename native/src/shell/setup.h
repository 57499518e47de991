#pragma once
// The one-time setup on the UI thread before the main window shows, and the hand-over from a
// second start of the default profile.
#include <string>
#include <vector>

#include "lib/app.h"
#include "lib/result.h"
#include "shell/second_instance.h"

namespace qm {

Status setup(App& app);

}  // namespace qm
