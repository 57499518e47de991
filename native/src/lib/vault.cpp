#include "lib/vault.h"

#include <fmt/format.h>

#include "lib/command_table.h"
#include "lib/e2ee.h"
#include "lib/invite.h"
#include "lib/json.h"
#include "lib/text.h"
#include "os/credential_store.h"

namespace qm {

namespace {

// What an absent store reports: the same as a store that cannot be reached.
constexpr std::string_view no_store_text = "no credential store is available";

constexpr std::size_t max_session_depth = 128;

std::optional<std::string> server_host(std::string_view server) {
    if (server.ends_with('/')) server.remove_suffix(1);
    // Byte for byte: an upper-case scheme is not one of these.
    if (server.starts_with("https://")) return normalize_host(server.substr(8));
    if (server.starts_with("http://")) {
        auto host = normalize_host(server.substr(7));
        if (host && is_local_host(*host)) return host;
    }
    return std::nullopt;
}

// Counts nesting while the parser runs; returning false stops it.
struct DepthCheck {
    std::size_t depth = 0;
    bool open() { return ++depth <= max_session_depth; }
    bool close() {
        --depth;
        return true;
    }
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
    bool string(Json::string_t&) { return true; }
    bool binary(Json::binary_t&) { return true; }
    bool start_object(std::size_t) { return open(); }
    bool key(Json::string_t&) { return true; }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

Result<std::string> target_for(App& app, std::string_view server, std::string_view kind) {
    return credential_target(app.states.profile.name, server, kind);
}

Result<Json> session_get(App& app, CommandCall& call) {
    std::string server = QM_TRY(call.args.string("server"));
    std::string target = QM_TRY(target_for(app, server, kind_session));
    std::optional<SecretBytes> blob = QM_TRY(read_credential(app.os.credentials, target));
    if (!blob || !is_valid_utf8(blob->text())) return Json(nullptr);
    return Json(std::string(blob->text()));
}

Result<Json> session_set(App& app, CommandCall& call) {
    std::string server = QM_TRY(call.args.string("server"));
    std::string json = QM_TRY(call.args.string("json"));
    WipeOnExit wipe_json(json);
    if (!is_session_json(json)) return fail("invalid_session");
    std::string target = QM_TRY(target_for(app, server, kind_session));
    // Stored as received, not re-serialised: the page reads back exactly what it wrote.
    QM_TRY_VOID(write_credential(app.os.credentials, target,
                                 std::span(reinterpret_cast<const unsigned char*>(json.data()), json.size())));
    return Json(nullptr);
}

Result<Json> delete_kind(App& app, CommandCall& call, std::string_view kind) {
    std::string server = QM_TRY(call.args.string("server"));
    std::string target = QM_TRY(target_for(app, server, kind));
    QM_TRY_VOID(delete_credential(app.os.credentials, target));
    return Json(nullptr);
}

}  // namespace

Result<std::string> credential_target(std::string_view profile, std::string_view server, std::string_view kind) {
    auto host = server_host(server);
    if (!host) return fail("invalid_server");
    return fmt::format("Quillmarch/{}/{}/{}", profile, *host, kind);
}

Result<std::optional<SecretBytes>> read_credential(os::CredentialStore* store, std::string_view target) {
    if (!store) return fail(fmt::format("credential_read: {}", no_store_text));
    auto blob = store->read(target);
    if (!blob) return fail("credential_read: " + blob.error());
    return std::move(*blob);
}

Status write_credential(os::CredentialStore* store, std::string_view target, std::span<const unsigned char> blob) {
    if (blob.size() > max_credential_blob) return fail("secret_too_large");
    if (!store) return fail(fmt::format("credential_write: {}", no_store_text));
    auto written = store->write(target, blob);
    if (!written) return fail("credential_write: " + written.error());
    return {};
}

Status delete_credential(os::CredentialStore* store, std::string_view target) {
    if (!store) return fail(fmt::format("credential_delete: {}", no_store_text));
    auto removed = store->remove(target);
    if (!removed) return fail("credential_delete: " + removed.error());
    return {};
}

bool is_session_json(std::string_view text) {
    DepthCheck check;
    return Json::sax_parse(text.begin(), text.end(), &check, nlohmann::detail::input_format_t::json, true, false);
}

void register_vault_commands(CommandTable& table) {
    table.add("session_get", CommandMode::sync, session_get);
    table.add("session_set", CommandMode::sync, session_set);
    table.add("session_clear", CommandMode::sync,
              [](App& app, CommandCall& call) { return delete_kind(app, call, kind_session); });
    table.add("device_key_reset", CommandMode::sync,
              [](App& app, CommandCall& call) { return delete_kind(app, call, kind_device_key); });
    add_e2ee_commands(table);
}

}  // namespace qm
