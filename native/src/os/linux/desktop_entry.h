#pragma once
// Reading desktop entries and mimeapps.list, the key files through which a Linux desktop says
// which program handles what, and turning an entry's Exec line into a program's arguments.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::os::linux_shell {

// The value of `key` in `group` (e.g. "[Desktop Entry]"), blanks around "=" ignored; the first
// one counts. nullopt when the group or the key is missing.
std::optional<std::string> key_file_value(std::string_view text, std::string_view group, std::string_view key);

// The first desktop entry named for `mime_type` under [Default Applications]; nullopt when none.
std::optional<std::string> default_handler(std::string_view mimeapps, std::string_view mime_type);

// `mimeapps` with `entry` as the default handler of `mime_type`, as `xdg-mime default` records
// it; every other line stays.
std::string with_default_handler(std::string_view mimeapps, std::string_view mime_type, std::string_view entry);

// Whether the entry is one of a file manager (its Categories name "FileManager"), the only kind
// of program a folder is handed to.
bool is_file_manager_entry(std::string_view entry);

// The arguments the Exec line `exec` stands for when it opens `path` (given as `url` for the
// field codes that take URLs): quoting and escapes undone, %f/%F the path, %u/%U the url, %% a
// percent sign, other field codes left out. nullopt when the line is malformed or takes no file.
std::optional<std::vector<std::string>> exec_arguments(std::string_view exec, const std::string& path,
                                                       const std::string& url);

}  // namespace qm::os::linux_shell
