#pragma once
// The registry's user part as one JSON file in the user's config folder (shared by every profile,
// as the user's registry is), written atomically under a lock file so that two running profiles
// never lose each other's writes. Values under the Run key are mirrored as autostart entries, the
// URL scheme's command as the scheme's desktop entry and default handler.
// The machine's version key is answered from os-release.
#include <filesystem>
#include <mutex>
#include <vector>

#include "lib/json.h"
#include "os/registry_store.h"

namespace qm::os::linux_shell {

struct RegistryPaths {
    std::filesystem::path file;
    std::filesystem::path autostart_dir;
    std::filesystem::path os_release;
    // Where the URL scheme's handler goes; empty: the scheme stays in the store only.
    std::filesystem::path applications_dir;
    std::filesystem::path mimeapps_file;
    // The system's folders of desktop entries, in the desktop's order of lookup: an installed
    // program's own entry there (`make install`) registers the scheme in place of one of ours.
    std::vector<std::filesystem::path> system_applications_dirs;
};

// $XDG_CONFIG_HOME (when absolute) or ~/.config: "quillmarch/registry.json", "autostart" and
// "mimeapps.list"; /etc/os-release; "applications" in $XDG_DATA_HOME (when absolute) or
// ~/.local/share; "applications" in each folder of $XDG_DATA_DIRS (default /usr/local/share and
// /usr/share).
RegistryPaths default_registry_paths();

class FileRegistryStore : public RegistryStore {
public:
    explicit FileRegistryStore(RegistryPaths paths) : m_paths(std::move(paths)) {}

    std::optional<RegistryValue> read(RegistryRoot root, std::string_view key, std::string_view name) override;
    std::uint32_t write_string(std::string_view key, std::string_view name, std::string_view text) override;
    std::uint32_t remove_value(std::string_view key, std::string_view name) override;

private:
    Json load(bool set_aside_damaged) const;
    std::uint32_t store(const Json& root) const;
    std::optional<std::filesystem::path> autostart_entry(std::string_view key, std::string_view name) const;
    std::optional<std::filesystem::path> url_handler_entry(std::string_view key, std::string_view name) const;
    bool installed_entry_runs(std::string_view command) const;
    bool url_handler_matches(const std::filesystem::path& entry, std::string_view command) const;
    std::uint32_t write_url_handler(const std::filesystem::path& entry, std::string_view command) const;
    std::optional<RegistryValue> read_machine(std::string_view key, std::string_view name) const;

    RegistryPaths m_paths;
    std::mutex m_mutex;
};

// KEY=VALUE lines with shell-style quoting, as os-release has them; nullopt when `key` is absent.
std::optional<std::string> os_release_value(std::string_view text, std::string_view key);

}  // namespace qm::os::linux_shell
