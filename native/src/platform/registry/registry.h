#pragma once
// Small helpers over the registry store: text values of the user's part, the one read of the
// machine's version key, and the running program's path.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace qm {

namespace os {
class RegistryStore;
}

// The read buffers, in UTF-16 units with the terminating NUL.
inline constexpr std::size_t hkcu_read_units = 1024;
inline constexpr std::size_t hklm_read_units = 256;

inline constexpr std::string_view hklm_version_key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// A text value under the user's key; none when missing, of another type or too long for the
// buffer. No name means the key's default value.
std::optional<std::string> read_hkcu_string(os::RegistryStore* store, std::string_view key,
                                            std::optional<std::string_view> name);

// Creates the key when missing; "registry_write: " and the status in decimal on failure.
Status write_hkcu_string(os::RegistryStore* store, std::string_view key, std::optional<std::string_view> name,
                         std::string_view text);

// A text value of the machine's version key.
std::optional<std::string> read_hklm_current_version(os::RegistryStore* store, std::string_view name);

// The running program's full path; bytes that are not UTF-8 become U+FFFD.
Result<std::string> current_exe_path();

// UTF-16 units of valid UTF-8 text.
std::size_t utf16_length(std::string_view text);
// `text` with every byte that starts no valid UTF-8 character replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

}  // namespace qm
