#pragma once
// Registration with the desktop at start-up: the URL scheme that opens invite links, the toast
// icon file and the application identity toasts are shown under. Every step reads first and
// writes only what differs, so a normal start writes nothing.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace qm {

namespace os {
class RegistryStore;
}

inline constexpr std::string_view url_scheme_key = "Software\\Classes\\quillmarch";
inline constexpr std::string_view url_scheme_icon_key = "Software\\Classes\\quillmarch\\DefaultIcon";
inline constexpr std::string_view url_scheme_command_key = "Software\\Classes\\quillmarch\\shell\\open\\command";
inline constexpr std::string_view app_identity_key = "Software\\Classes\\AppUserModelId\\app.quillmarch.desktop";
inline constexpr std::string_view app_display_name = "Quillmarch";

// The program path and the link each in quotation marks, so that a link with blanks or quotes
// stays one argument. None for a path that itself holds a quotation mark: it could not be quoted.
Result<std::string> url_command_text(std::string_view exe_path);

// Writes the four scheme values when the stored command differs, stopping at the first failure.
Status register_url_scheme(os::RegistryStore* store, const std::function<Result<std::string>()>& exe_path);

// Writes the embedded image to `path` unless a file of exactly its size is there. Failures are
// ignored: toasts then show without the icon.
void write_toast_icon(const std::filesystem::path& path);

// Sets the display name and icon of the application identity unless both already match.
Status register_app_identity(os::RegistryStore* store, std::string_view icon_path);

}  // namespace qm
