#pragma once
// Start-up of `quillmarch`: profile, start mode, data directory, managed states, manifest, shell.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// What a start asks to be printed in place of running the client.
enum class StartInfo { none, help, version };

struct StartOptions {
    std::string profile = "default";
    bool start_minimized = false;
    // The first of "--help"/"-h" and "--version"/"-v" among the options.
    StartInfo info = StartInfo::none;
};

// 1 to 32 bytes of a-z, 0-9, "_" and "-".
bool is_valid_profile_name(std::string_view name);

// Walks the arguments after the program path; see the profile and minimised rules.
StartOptions parse_start_options(const std::vector<std::string>& args);

// What "--help" and "--version" print, each ending in a line feed.
std::string help_text(std::string_view product, std::string_view version);
std::string version_text(std::string_view product, std::string_view version);

// The first argument (program path included) that is an invite link, normalised.
std::optional<std::string> find_invite(const std::vector<std::string>& args);

// The name of the profile's single-instance guard: every profile runs once, since two processes on
// one data directory would overwrite each other's settings and web storage. The default profile
// keeps the plain name that earlier versions used.
std::string instance_name(std::string_view profile);

// The folder that holds "Quillmarch": APPDATA, else the XDG data home, else a private temp folder.
std::filesystem::path data_base_dir();

// BASE/Quillmarch/PROFILE
std::filesystem::path data_dir_for(const std::filesystem::path& base, std::string_view profile);

// The whole start-up; returns the exit code when the window shell's loop ends.
int run(int argc, char** argv);

}  // namespace qm
