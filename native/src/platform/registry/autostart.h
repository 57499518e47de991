#pragma once
// Starting with the user's session: one text value under the user's Run key that names this
// program, started minimised.
#include <string>
#include <string_view>

#include "lib/command_table.h"
#include "lib/result.h"

namespace qm {

namespace os {
class RegistryStore;
}

inline constexpr std::string_view autostart_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view autostart_value_name = "Quillmarch";

// `"PATH" --minimized`.
std::string autostart_command(std::string_view exe_path);

// Enabling writes the value for `exe_path` (whose error is answered as it is); disabling removes
// it and never fails.
Status set_autostart(os::RegistryStore* store, const Result<std::string>& exe_path, bool enabled);

// Whether the stored value names `exe_path`; false when either cannot be read.
bool autostart_enabled(os::RegistryStore* store, const Result<std::string>& exe_path);

// `autostart_get` and `autostart_set`.
void register_autostart_commands(CommandTable& table);

}  // namespace qm
