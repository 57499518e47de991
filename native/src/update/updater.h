#pragma once
// The updater for one server: fetches its release manifest, offers only a higher version,
// downloads the installer it names, verifies it and starts it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app.h"
#include "lib/json.h"
#include "lib/result.h"
#include "manifest/manifest.h"
#include "update/release_manifest.h"

namespace qm {

// One offered release and the settings it was found with.
struct UpdateDescriptor {
    ReleaseManifest release;
    UpdaterSettings settings;
    std::chrono::seconds timeout{30};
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

// The installer's bytes, never more than the manifest announces. A non-success status fails with
// "Download request failed with status: 404 Not Found".
Result<std::vector<std::uint8_t>> download_installer(App& app, const UpdateDescriptor& update,
                                                     const DownloadProgress& progress = {});

// The signature, its trusted comment and the signed-version rule.
Status verify_installer(const UpdateDescriptor& update, std::span<const std::uint8_t> installer);

// Verifies the bytes, starts them as the installer in the settings' install mode and ends the
// program. Returns only when that failed (or when the host's end of the program returns).
Status install_update(App& app, const UpdateDescriptor& update, std::span<const std::uint8_t> installer);

// The installer's command line after its own name: "--passive" for install mode "passive".
std::vector<std::string> installer_arguments(const UpdaterSettings& settings);

// UpdateInfo: {"version", "notes", "date"}, nulls for what the manifest leaves out.
Json update_info(const UpdateDescriptor& update);

}  // namespace qm
