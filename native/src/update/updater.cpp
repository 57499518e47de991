/*
 * Implements the update flow for one server. Updater::build checks the server address and captures
 * the app's HTTP client, running version and updater settings. check fetches and parses the
 * release manifest and returns a descriptor only for a strictly higher version. The descriptor
 * then drives download_installer, which streams the installer to disk, and install_update, which
 * verifies the signature before starting the installer and ending the program. Because the
 * descriptor carries the settings and timeout it was found with, later steps do not need the
 * Updater.
 */
#include "update/updater.h"

#include "os/http_client.h"
#include "os/installer_host.h"
#include "update/http_status.h"
#include "update/minisign.h"
#include "update/semver.h"
#include "update/server_url.h"

namespace qm {

namespace {

// A release manifest is a few hundred bytes; anything near this is not one.
constexpr std::uint64_t max_manifest_size = 1 << 20;

}  // namespace

Result<Updater> Updater::build(App& app, std::string_view server, std::chrono::seconds timeout) {
    Updater updater;
    // The address is checked before the HTTP client, so a bad or insecure server is reported even
    // where no client exists.
    updater.m_endpoint = QM_TRY(update_endpoint(server));
    if (!app.os.http) return fail("the updater has no HTTP client");
    updater.m_http = app.os.http;
    updater.m_running_version = app.version;
    updater.m_settings = app.updater;
    updater.m_timeout = timeout;
    return updater;
}

Result<std::shared_ptr<const UpdateDescriptor>> Updater::check() const {
    auto running = parse_semver(m_running_version);
    // An unparseable running version fails before any request is made.
    if (!running) return fail("the running version is not a semantic version: " + m_running_version);
    os::HttpGet request{.url = m_endpoint, .timeout = m_timeout, .max_bytes = max_manifest_size};
    os::HttpResponse response = QM_TRY(m_http->get(request));
    // Any status outside 200–299 fails, with the text status_text gives for it.
    if (response.status < 200 || response.status > 299)
        return fail("Release manifest request failed with status: " + status_text(response.status));
    ReleaseManifest release = QM_TRY(parse_release_manifest(response.body));
    // Parsed when the manifest was read, so this cannot fail.
    auto offered = parse_semver(release.version);
    // Only a strictly higher version is offered. Against running 1.2.0, an offered 1.2.0 or
    // 1.2.0-rc.1 gives null, while 1.2.1 or 1.3.0-rc.1 gives a descriptor.
    if (!offered || compare_semver(*offered, *running) != std::strong_ordering::greater)
        return std::shared_ptr<const UpdateDescriptor>();
    // m_timeout, in seconds, converts to the descriptor's milliseconds.
    return std::make_shared<const UpdateDescriptor>(UpdateDescriptor{std::move(release), m_settings, m_timeout});
}

Result<DownloadedInstaller> download_installer(App& app, const UpdateDescriptor& update,
                                               const std::filesystem::path& target, const DownloadProgress& progress) {
    if (!app.os.http) return fail("the updater has no HTTP client");
    InstallerDownload download = QM_TRY(InstallerDownload::create(target));
    std::optional<std::string> write_error;
    // The whole-request timeout is zero and stall_timeout carries the manifest's timeout,
    // following the descriptor's rule that only a stall fails the download; max_bytes caps the
    // transfer at the announced size.
    os::HttpGet request{.url = update.release.url,
                        .timeout = std::chrono::milliseconds::zero(),
                        .stall_timeout = update.timeout,
                        .max_bytes = update.release.size};
    // Pieces go to the file as they arrive instead of into the response body.
    request.keep_body = false;
    request.on_piece = [&](std::string_view piece, std::optional<std::uint64_t> total) {
        if (auto written = download.append(piece); !written) {
            write_error = written.error();
            // false is the callback's failure answer; the write error is kept for the report.
            return false;
        }
        if (progress) progress(download.size(), total);
        return true;
    };
    auto response = app.os.http->get(request);
    // The write error is checked first, so a disk failure is reported as itself rather than as the
    // request's outcome.
    if (write_error) return fail(*write_error);
    if (!response) return fail(std::move(response).error());
    if (response->status < 200 || response->status > 299)
        return fail("Download request failed with status: " + status_text(response->status));
    // Exact equality is required: a short body fails here even after a 2xx status.
    if (download.size() != update.release.size)
        return fail("the installer is " + std::to_string(download.size()) + " bytes, the release manifest announces " +
                    std::to_string(update.release.size));
    // finish yields the file that verification and install later read.
    os::InstallerFile file = QM_TRY(download.finish());
    return DownloadedInstaller{std::move(download), std::move(file)};
}

Status verify_installer(const UpdateDescriptor& update, const os::InstallerFile& installer) {
    MinisignCheck check{.pubkey = update.settings.pubkey, .signature = update.release.signature};
    // The version is bound into the check only when the settings ask for it.
    if (update.settings.require_signed_version) check.signed_version = update.release.version;
    return verify_minisign_file(installer, check);
}

std::vector<std::string> installer_arguments(const UpdaterSettings& settings) { return {"--" + settings.install_mode}; }

Status install_update(App& app, const UpdateDescriptor& update, const os::InstallerFile& installer) {
    // Verification runs here too, so a cached installer read from disk is checked before it
    // starts.
    QM_TRY_VOID(verify_installer(update, installer));
    if (!app.os.installer) return fail("the updater cannot start installers here");
    QM_TRY_VOID(app.os.installer->start(installer, installer_arguments(update.settings)));
    // end_program normally does not return; if it does, the install counts as succeeded.
    app.os.installer->end_program();
    return {};
}

Json update_info(const UpdateDescriptor& update) {
    Json info = Json::object();
    info["version"] = update.release.version;
    // Absent notes or date become JSON null.
    info["notes"] = update.release.notes ? Json(*update.release.notes) : Json(nullptr);
    info["date"] = update.release.date ? Json(*update.release.date) : Json(nullptr);
    return info;
}

}  // namespace qm
