#pragma once
// The profile's `update` folder: the verified installer `setup.exe` and `pending.json` (`Cached`)
// that names its version and the server it came from.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/managed_states.h"
#include "lib/result.h"
#include "update/installer_file.h"

namespace qm {

struct Cached {
    std::string version;
    std::string server;
};

std::filesystem::path update_folder(const Profile& profile);
inline constexpr std::string_view installer_file_name = "setup.exe";
inline constexpr std::string_view pending_file_name = "pending.json";

// Held around every change of an update folder and the reads that decide it, so that a download,
// an install and the start-up re-check never undo one another's files half-way.
std::mutex& update_folder_lock();

// `{"version":..,"server":..}` or `[version, server]`; other keys are ignored, a repeated key, a
// missing one or a non-string makes the text no record.
std::optional<Cached> parse_cached(std::string_view text);
std::string serialize_cached(const Cached& cached);

// The folder's record; none when the file is missing or unreadable or holds no valid record.
std::optional<Cached> read_pending_update(const std::filesystem::path& folder);

// Removes the folder with everything in it; every error, also a missing folder, is ignored.
void remove_dir_quietly(const std::filesystem::path& folder);

// Creates the folder, then writes the installer and the record, each atomically. Fails with the
// system's error text; a missing record then makes the folder count as no download.
Status store_update(const std::filesystem::path& folder, std::span<const std::uint8_t> installer, const Cached& cached);

// The same with a verified download, which is renamed into the folder instead of copied.
Status store_update(const std::filesystem::path& folder, InstallerDownload& installer, const Cached& cached);

// The stored installer with the digest of its bytes as they are now; the system's error text
// when it cannot be read.
Result<os::InstallerFile> read_installer(const std::filesystem::path& folder);

}  // namespace qm
