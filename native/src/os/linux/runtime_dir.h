#pragma once
// The per-user folder for sockets and locks.
#include <filesystem>

#include "lib/result.h"

namespace qm::os {

// $XDG_RUNTIME_DIR, else a private folder in the temporary directory. Either must be a real
// directory owned by this user that nobody else can enter; anything else is refused.
Result<std::filesystem::path> user_runtime_dir();

}  // namespace qm::os
