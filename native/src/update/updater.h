#pragma once
// The updater for one server: fetches its release manifest, offers only a higher version,
// downloads the installer it names, verifies it and starts it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app.h"
#include "lib/json.h"
#include "lib/result.h"
#include "manifest/manifest.h"
#include "update/installer_file.h"
#include "update/release_manifest.h"

namespace qm {

// One offered release and the settings it was found with.
struct UpdateDescriptor {
    ReleaseManifest release;
    UpdaterSettings settings;
    // The manifest's whole request; the installer's download fails only after this long without
    // progress, since a slow line may need far longer for it.
    std::chrono::milliseconds timeout{std::chrono::seconds(30)};
};

class Updater {
public:
    // "bad_server", "insecure_server", or the updater's own text.
    static Result<Updater> build(App& app, std::string_view server, std::chrono::seconds timeout);

    // Null when the server offers nothing higher than the running version.
    Result<std::shared_ptr<const UpdateDescriptor>> check() const;

    const std::string& endpoint() const { return m_endpoint; }

private:
    Updater() = default;
    os::HttpClient* m_http = nullptr;
    std::string m_endpoint;
    std::string m_running_version;
    UpdaterSettings m_settings;
    std::chrono::seconds m_timeout{30};
};

// Called after each piece with the bytes received so far and the announced length, if any.
using DownloadProgress = std::function<void(std::uint64_t done, std::optional<std::uint64_t> total)>;

// An installer downloaded into a temporary file beside `target` and hashed on the way, never more
// than the manifest announces and never held in memory. A non-success status fails with
// "Download request failed with status: 404 Not Found".
struct DownloadedInstaller {
    InstallerDownload download;
    os::InstallerFile file;
};
Result<DownloadedInstaller> download_installer(App& app, const UpdateDescriptor& update,
                                               const std::filesystem::path& target,
                                               const DownloadProgress& progress = {});

// The signature, its trusted comment and the signed-version rule, over the file's digest.
Status verify_installer(const UpdateDescriptor& update, const os::InstallerFile& installer);

// Verifies the file, starts it as the installer in the settings' install mode and ends the
// program. Returns only when that failed (or when the host's end of the program returns).
Status install_update(App& app, const UpdateDescriptor& update, const os::InstallerFile& installer);

// The installer's command line after its own name: "--passive" for install mode "passive".
std::vector<std::string> installer_arguments(const UpdaterSettings& settings);

// UpdateInfo: {"version", "notes", "date"}, nulls for what the manifest leaves out.
Json update_info(const UpdateDescriptor& update);

}  // namespace qm
