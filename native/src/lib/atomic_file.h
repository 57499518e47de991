#pragma once
// Replaces a file so that readers, and the file after a crash or power cut, see either the whole
// old or the whole new content, never a mix or an empty file.
#include <filesystem>
#include <string_view>

#include "lib/result.h"

namespace qm {

// The target with its extension replaced by "tmp" ("settings.json" -> "settings.tmp", "setup" ->
// "setup.tmp"), in the target's folder.
std::filesystem::path atomic_temp_path(const std::filesystem::path& target);

// Writes `bytes` to the temporary file (owner-only), flushes it to the device, renames it over the
// target and flushes the folder. On failure the target keeps its previous content, the temporary
// file is removed and the error is the system's text.
Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

}  // namespace qm
