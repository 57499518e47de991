#pragma once
// Where an attachment download is saved: a name of our own making from the one the server chose
// (never a path), unique in the folder, and only from the chat server's own origin.
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace qm {

// The server's name reduced to one safe file name: its last path part only, without control and
// bidirectional-override characters or characters other systems refuse, no leading dots or
// trailing dots and blanks, reserved device names prefixed with "_", at most 200 bytes (the
// extension kept), and "download" when nothing is left.
std::string safe_download_name(std::string_view server_name);

// "a.txt" with n = 2 gives "a (2).txt"; "notes" gives "notes (2)"; n = 0 gives the name itself.
std::string numbered_download_name(std::string_view name, unsigned n);

// Creates the folder when missing, then the file under the first free name of
// `numbered_download_name` (never through a link), and answers its path.
Result<std::filesystem::path> reserve_download_file(const std::filesystem::path& folder, std::string_view name);

// Whether `url` is an http or https address of exactly the server's origin (scheme, host, port).
bool is_server_download(std::string_view server, std::string_view url);

}  // namespace qm
