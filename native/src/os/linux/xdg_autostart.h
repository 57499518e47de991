#pragma once
// What a Linux session starts at login: desktop entries in the autostart folder. The user's Run
// values are mirrored there, so enabling start-up really starts the program with the session.
#include <optional>
#include <string>
#include <string_view>

namespace qm::os::linux_shell {

// The entry's file name for a Run value: the lower-cased name + ".desktop"; nullopt for names
// outside letters, digits, '.', '_' and '-', which are kept in the store only.
std::optional<std::string> autostart_file_name(std::string_view value_name);

// The Exec line for a command `"PROGRAM" ARGS...` or `PROGRAM ARGS...`, every word quoted and
// escaped as desktop entries require; nullopt when the command has control characters or quotes
// elsewhere, which no entry could carry unchanged.
std::optional<std::string> desktop_exec_line(std::string_view command);

// The icon theme's name of the program's icon (the files `make install` puts in hicolor).
inline constexpr std::string_view app_icon_name = "app.quillmarch.desktop";

// An entry for a program the menus do not list, with the program's icon, named `name`, that runs `exec`; `extra` holds
// further lines, each ending in a line feed.
std::string hidden_entry_text(std::string_view name, std::string_view exec, std::string_view extra);

// A complete entry that starts `exec` with the session.
std::string autostart_entry_text(std::string_view name, std::string_view exec);

// Whether an entry's text turns it off ("Hidden=true").
bool autostart_entry_hidden(std::string_view text);

}  // namespace qm::os::linux_shell
