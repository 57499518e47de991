/*
 * Manages the profile's update folder: its path, and the process-wide mutex held while the folder
 * changes. It parses and writes the pending record, and reads it back. It stores a new update by
 * putting the installer in place first and the record second. Because the record comes last, an
 * interrupted store leaves an installer without a record, which reads as no pending update.
 */
#include "update/pending.h"

#include "lib/json.h"
#include "lib/json_keys.h"
#include "lib/private_dir.h"
#include "update/replace_file.h"

namespace qm {

namespace fs = std::filesystem;
using update_io::os_error_text;
using update_io::read_whole_file;
using update_io::replace_file;

fs::path update_folder(const Profile& profile) { return profile.dir / "update"; }

std::mutex& update_folder_lock() {
    // A function-local static is built once, thread-safely, on first use, and every caller gets
    // the same mutex.
    static std::mutex lock;
    return lock;
}

std::optional<Cached> parse_cached(std::string_view text) {
    Json root = Json::parse(text, nullptr, false);
    if (root.is_discarded()) return std::nullopt;
    // The two-element array form takes version then server; any other length or a non-string
    // element is no record.
    if (root.is_array()) {
        if (root.size() != 2 || !root[0].is_string() || !root[1].is_string()) return std::nullopt;
        return Cached{root[0].get<std::string>(), root[1].get<std::string>()};
    }
    // A repeated key is looked for in the raw text, which still holds every occurrence.
    if (!root.is_object() || has_repeated_key(text)) return std::nullopt;
    auto version = root.find("version");
    auto server = root.find("server");
    if (version == root.end() || server == root.end() || !version->is_string() || !server->is_string())
        return std::nullopt;
    return Cached{version->get<std::string>(), server->get<std::string>()};
}

std::string serialize_cached(const Cached& cached) {
    Json record = Json::object();
    record["version"] = cached.version;
    record["server"] = cached.server;
    return record.dump();
}

std::optional<Cached> read_pending_update(const fs::path& folder) {
    auto bytes = read_whole_file(folder / pending_file_name);
    // Every read error, a missing file included, becomes no record.
    if (!bytes) return std::nullopt;
    return parse_cached(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

namespace {

std::vector<std::uint8_t> record_bytes(const Cached& cached) {
    std::string record = serialize_cached(cached);
    return std::vector<std::uint8_t>(record.begin(), record.end());
}

}  // namespace

void remove_dir_quietly(const fs::path& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

Status store_update(const fs::path& folder, std::span<const std::uint8_t> installer, const Cached& cached) {
    std::error_code error = create_private_dirs(folder);
    if (error) return fail(os_error_text(error.value()));
    // Installer before record: a failure in between leaves no record, so no half-stored update is
    // reported.
    QM_TRY_VOID(replace_file(folder / installer_file_name, installer));
    return replace_file(folder / pending_file_name, record_bytes(cached));
}

Status store_update(const fs::path& folder, InstallerDownload& installer, const Cached& cached) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return fail(os_error_text(error.value()));
    // keep_as renames the finished temporary file into the folder and fails if finish was not
    // called first.
    QM_TRY_VOID(installer.keep_as(folder / installer_file_name));
    return replace_file(folder / pending_file_name, record_bytes(cached));
}

Result<os::InstallerFile> read_installer(const fs::path& folder) {
    return hash_installer_file(folder / installer_file_name);
}

}  // namespace qm
