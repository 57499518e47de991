#pragma once
// Folders that hold the user's own data (profile, logs, downloaded updates): owner-only.
#include <filesystem>
#include <system_error>

namespace qm {

// Creates `dir` with its missing parents, each new folder 0700. An existing `dir` of ours that
// others could enter is closed to them. The error of the first step that failed, else none.
std::error_code create_private_dirs(const std::filesystem::path& dir);

}  // namespace qm
