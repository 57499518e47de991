#pragma once
// Small system files (/proc entries, os-release, user-dirs.dirs) read whole. /proc files report no
// size, so they are read until their end rather than by their size. Nothing here throws: a /proc
// entry of a process that ends between the open and the read is simply absent.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qm {

// Absent when the file cannot be opened or read; at most `max_bytes` bytes are kept.
std::optional<std::string> read_text_file(const std::filesystem::path& file, std::size_t max_bytes = 65'536);

// The process ids listed in `proc` now, in the listing's order; absent when it cannot be listed.
std::optional<std::vector<std::uint32_t>> list_process_ids(const std::filesystem::path& proc = "/proc");

}  // namespace qm
