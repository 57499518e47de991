#pragma once
// Whole-file reads and atomic replacement for the update folder. Each write goes to a temporary
// file of its own (never a name another writer could share) in the target's folder, which is
// then renamed over the target.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "lib/result.h"

namespace qm::update_io {

// "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

Status replace_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

// A name beside `target` that no other writer uses: "setup.exe" gives "setup.<pid>-<n>.tmp".
std::filesystem::path temporary_name(const std::filesystem::path& target);

// Writes every byte, retrying after interruptions; the system's error text on failure.
Status write_all(int fd, std::span<const std::uint8_t> bytes);

Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path);

}  // namespace qm::update_io
