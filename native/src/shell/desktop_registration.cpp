/*
 * Registers the invite-link URL scheme and the application identity under the current user's
 * registry keys through the given store, and writes the toast icon file. Each step compares the
 * stored values first and returns before any write when they match. The program path comes from a
 * callback that may fail; its failure ends the step before anything is written.
 */
#include "shell/desktop_registration.h"

#include <fstream>

#include "platform/registry/registry.h"
#include "shell/toast_icon_image.h"

namespace qm {

namespace fs = std::filesystem;

namespace {

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

Result<std::string> url_command_text(std::string_view exe_path) {
    // A quotation mark inside the path would end the quoted text early, so no command is built;
    // C:\Apps\q.exe gives "C:\Apps\q.exe" "%1".
    if (exe_path.find('"') != std::string_view::npos) return fail("program path holds a quotation mark");
    return in_quotes(exe_path) + " " + in_quotes("%1");
}

Status register_url_scheme(os::RegistryStore* store, const std::function<Result<std::string>()>& exe_path) {
    std::string path = QM_TRY(exe_path());
    std::string command = QM_TRY(url_command_text(path));
    // Only the command is compared: when it matches, the name, the protocol marker and the icon
    // are not checked.
    if (read_hkcu_string(store, url_scheme_command_key, std::nullopt) == command) return {};
    QM_TRY_VOID(write_hkcu_string(store, url_scheme_key, std::nullopt, "URL:Quillmarch"));
    // The empty "URL Protocol" value is what marks the key as a URL scheme for the shell.
    QM_TRY_VOID(write_hkcu_string(store, url_scheme_key, "URL Protocol", ""));
    // Read again: the icon names the program as it is now, like the command below.
    std::string icon_path = QM_TRY(exe_path());
    if (icon_path.find('"') != std::string::npos) return fail("program path holds a quotation mark");
    // ",0" selects the first icon resource in the program file.
    QM_TRY_VOID(write_hkcu_string(store, url_scheme_icon_key, std::nullopt, in_quotes(icon_path) + ",0"));
    // The command is compared first and written last, so a run that stops partway leaves it
    // differing, and the next start repeats every write.
    return write_hkcu_string(store, url_scheme_command_key, std::nullopt, command);
}

void write_toast_icon(const fs::path& path) {
    auto image = toast_icon_image();
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    // Only the size is compared; a size that cannot be read, such as for a missing file, falls
    // through to writing.
    if (!ec && size == image.size()) return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Open and write failures go unchecked.
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
}

Status register_app_identity(os::RegistryStore* store, std::string_view icon_path) {
    // A mismatch in either value rewrites both.
    if (read_hkcu_string(store, app_identity_key, "IconUri") == icon_path &&
        read_hkcu_string(store, app_identity_key, "DisplayName") == app_display_name)
        return {};
    QM_TRY_VOID(write_hkcu_string(store, app_identity_key, "DisplayName", app_display_name));
    return write_hkcu_string(store, app_identity_key, "IconUri", icon_path);
}

}  // namespace qm
