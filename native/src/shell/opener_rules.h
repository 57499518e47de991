#pragma once
// What the page may hand to the desktop through the opener: mail links without files to attach,
// and file-manager reveals only of the program's own files.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace qm {

// A mailto: link without its file-carrying fields ("attach", "attachment", "attachments", in any
// letter case and percent-encoding); other links come back unchanged. A mail program would
// otherwise attach any local file the link names.
std::string mailto_without_attachments(std::string_view url);

// The file with links and ".." resolved, when it exists strictly inside one of `roots`. A missing
// file and one outside answer the same "path not found", so the page cannot probe for files.
Result<std::filesystem::path> revealable_path(std::string_view path, std::span<const std::filesystem::path> roots);

// The folders `revealable_path` may reveal from: the profile's data folder, and the Downloads
// folder unless it is the home folder itself or one above it (the desktop's fall-back when no
// Downloads folder is set up), which would open every file of the user to probing.
std::vector<std::filesystem::path> reveal_roots(const std::filesystem::path& profile_dir,
                                                const std::optional<std::filesystem::path>& downloads,
                                                const std::optional<std::filesystem::path>& home);

}  // namespace qm
