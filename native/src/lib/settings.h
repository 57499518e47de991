#pragma once
// The page's local settings: one opaque JSON text in settings.json, checked only for size and form.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace qm {

class CommandTable;

inline constexpr std::size_t SETTINGS_MAX_BYTES = 262'144;
inline constexpr int SETTINGS_MAX_DEPTH = 128;

// The stored text as it is, or "{}" when it is missing, unreadable or not UTF-8.
std::string load_settings(const std::filesystem::path& data_dir);

// Exactly one JSON value, nested at most SETTINGS_MAX_DEPTH deep, with only white space around it.
bool is_settings_json(std::string_view text);

// Stores `json` byte for byte; "invalid_settings" for oversized or malformed text (the file is then
// left alone), else the system's text of a failed write.
Status save_settings(const std::filesystem::path& data_dir, std::string_view json);

// The language chosen in the settings the page last loaded or saved: "de" or "en"; empty when they
// leave it to the system or were not read yet. For the few texts the native side shows itself.
std::string chosen_language();

// settings_load, settings_save.
void register_settings_commands(CommandTable& table);

}  // namespace qm
