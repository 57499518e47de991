#pragma once
// The system's release from os-release, the kernel from uname, the web engine from Qt and the
// Downloads folder from the XDG user folders.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "os/system_facts.h"

namespace qm::os::linux_shell {

// The KEY=value assignments of an os-release file, quotes and backslash escapes removed; lines that
// are not well-formed assignments are skipped.
std::map<std::string, std::string> parse_os_release(std::string_view text);

// The system's name (NAME, "Linux" when absent or empty) and release (VERSION_ID) from os-release.
SystemVersion system_version_from(std::string_view os_release, std::string kernel_release);

// XDG_DOWNLOAD_DIR of a user-dirs.dirs file. Only the two forms the file may hold are taken,
// "$HOME/..." and "/...", so nothing in it is expanded or run; a folder equal to `home` means the
// user turned it off.
std::optional<std::filesystem::path> parse_download_dir(std::string_view user_dirs, const std::filesystem::path& home);

// The web engine as the About pane and the log name it: "Qt WebEngine 6.140.0 (Chromium
// 140.0.7339.264)"; without a Chromium version only the engine, without an engine version empty.
std::string web_engine_text(std::string_view engine_version, std::string_view chromium_version);

class LinuxSystemFacts : public SystemFacts {
public:
    SystemVersion system_version() override;
    std::string web_engine_version() override;
    std::optional<std::filesystem::path> downloads_dir() override;
};

}  // namespace qm::os::linux_shell
