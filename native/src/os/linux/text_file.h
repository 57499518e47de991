#pragma once
// Small system files (/proc entries, os-release, user-dirs.dirs) read whole. /proc files report no
// size, so they are read until their end rather than by their size.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace qm::os::linux_shell {

// Absent when the file cannot be opened or read; at most `max_bytes` bytes are kept.
std::optional<std::string> read_text_file(const std::filesystem::path& file, std::size_t max_bytes = 65'536);

}  // namespace qm::os::linux_shell
