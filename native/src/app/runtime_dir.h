#pragma once
// The per-user folder for sockets and locks.
#include <filesystem>

#include "lib/result.h"

namespace qm::app {

// The first private folder of the socket folder order (lib/socket_path.h), which the agent
// bridge and the hook relay share: a folder someone else made or opened is passed over.
Result<std::filesystem::path> user_runtime_dir();

}  // namespace qm::app
