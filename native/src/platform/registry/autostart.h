#pragma once
// Starting with the user's session: one text value per profile under the user's Run key that names
// this program, started minimised with that profile.
#include <string>
#include <string_view>

#include "lib/command_table.h"
#include "lib/result.h"

namespace qm {

namespace os {
class RegistryStore;
}

inline constexpr std::string_view autostart_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The default profile's value; every other profile has its own beside it.
inline constexpr std::string_view autostart_value_name = "Quillmarch";

// "Quillmarch" for the default profile, as values written before profiles had their own read;
// "Quillmarch-NAME" for any other (profile names need no quoting anywhere).
std::string autostart_value_name_of(std::string_view profile);

// `"PATH" --minimized`, followed by ` --profile NAME` for any profile but the default.
std::string autostart_command(std::string_view exe_path, std::string_view profile = "default");

// Enabling writes the profile's value for `exe_path` (whose error is answered as it is);
// disabling removes it and never fails. Other profiles' values stay as they are.
Status set_autostart(os::RegistryStore* store, const Result<std::string>& exe_path, std::string_view profile,
                     bool enabled);

// Whether the profile's stored value names `exe_path`; false when either cannot be read.
bool autostart_enabled(os::RegistryStore* store, const Result<std::string>& exe_path, std::string_view profile);

// `autostart_get` and `autostart_set`.
void register_autostart_commands(CommandTable& table);

}  // namespace qm
