#pragma once
// What a Linux desktop reads to open a "quillmarch://" link: a desktop entry that handles the
// scheme's MIME type, named as the default handler in the user's mimeapps.list (as `xdg-mime
// default` records it). The scheme's command value is mirrored there, so a browser's click on an
// invite link starts the program, which hands the link to the running instance.
#include <optional>
#include <string>
#include <string_view>

namespace qm::os::linux_shell {

inline constexpr std::string_view url_scheme_mime_type = "x-scheme-handler/quillmarch";
// Named after the application id, as the notifications' desktop-entry hint names it.
inline constexpr std::string_view url_scheme_entry_name = "app.quillmarch.desktop.desktop";

// The Exec line for the scheme's command `"PROGRAM" "%1"`: the program (quoted as desktop entries
// require when it holds a reserved character) and the link as the field code %u; nullopt for any
// other form of command.
std::optional<std::string> url_handler_exec_line(std::string_view command);

// The program of the scheme's command `"PROGRAM" "%1"`; nullopt for any other form.
std::optional<std::string> url_handler_program(std::string_view command);

// The program an entry's Exec line starts: its first word, unquoted; nullopt when it has none.
std::optional<std::string> exec_program(std::string_view exec);

// The complete entry that opens links of the scheme with `exec`.
std::string url_handler_entry_text(std::string_view exec);

}  // namespace qm::os::linux_shell
