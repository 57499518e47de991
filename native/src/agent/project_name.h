#pragma once
// A short display name for the project an agent works in, from the folder it reported: the folder
// that holds the repository (nearest `.git`), else the folder itself. None for the home folder,
// relative paths and names that are empty once invisible characters are gone.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

// Windows paths are what agents on Windows report; POSIX paths are what runs here.
enum class PathStyle { windows, posix };

struct ProjectLookup {
    PathStyle style = PathStyle::posix;
    std::optional<std::string> home;
    // Whether the folder (written with the style's separator) holds a `.git` entry whose metadata
    // can be read, links followed.
    std::function<bool(const std::string& folder)> has_git;
};

std::optional<std::string> project_name(std::string_view cwd, const ProjectLookup& lookup);

// The lookup as the listener runs it (blocking): POSIX paths, the real file system, and the home
// folder from USERPROFILE when set, else HOME, read at each call.
std::optional<std::string> project_name_from_cwd(std::string_view cwd);

// True when both are given and name the same folder ignoring case: full Unicode lower-casing, then
// prefix, root and names compared; separator kind, repeated separators, "." and a trailing
// separator do not matter.
bool paths_equal_ignore_case(const std::optional<std::string>& home, std::string_view path, PathStyle style);

// Full Unicode lower-casing (U+0130 becomes two characters, a word-final sigma becomes ς).
std::string lower_case_full(std::string_view text);

// Bytes as text, every invalid UTF-8 sequence replaced by U+FFFD.
std::string to_text_lossy(std::string_view bytes);

}  // namespace qm
