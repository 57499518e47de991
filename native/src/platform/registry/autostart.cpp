/*
 * Maps a profile to its own value under the user's Run key and to the command that value holds,
 * then writes, removes or checks that value through the registry helpers. The two sync commands
 * apply this to the running profile and this program's path.
 */
#include "platform/registry/autostart.h"

#include "os/registry_store.h"
#include "platform/registry/registry.h"

namespace qm {

namespace {

constexpr std::string_view default_profile = "default";

}  // namespace

// For example, "default" gives "Quillmarch" and "work" gives "Quillmarch-work".
std::string autostart_value_name_of(std::string_view profile) {
    if (profile == default_profile) return std::string(autostart_value_name);
    return std::string(autostart_value_name) + "-" + std::string(profile);
}

std::string autostart_command(std::string_view exe_path, std::string_view profile) {
    // The path is quoted so that spaces in it stay one argument: for C:\Apps\q.exe and profile
    // "work" the command is "C:\Apps\q.exe" --minimized --profile work.
    std::string command = "\"" + std::string(exe_path) + "\" --minimized";
    if (profile != default_profile) command += " --profile " + std::string(profile);
    return command;
}

Status set_autostart(os::RegistryStore* store, const Result<std::string>& exe_path, std::string_view profile,
                     bool enabled) {
    const std::string name = autostart_value_name_of(profile);
    if (enabled) {
        // A path that cannot be read is answered before the store is touched; a null store then
        // surfaces as the write helper's failure.
        if (!exe_path) return fail(exe_path.error());
        return write_hkcu_string(store, autostart_key, name, autostart_command(*exe_path, profile));
    }
    // A value that is not there is already off.
    if (store) (void)store->remove_value(autostart_key, name);
    // The removal status is dropped, so a missing store or a refused removal still answers
    // success.
    return {};
}

bool autostart_enabled(os::RegistryStore* store, const Result<std::string>& exe_path, std::string_view profile) {
    auto value = read_hkcu_string(store, autostart_key, autostart_value_name_of(profile));
    if (!value || !exe_path) return false;
    // A copy of the program in another folder has its own path: its value reads as off here.
    return value->find(*exe_path) != std::string::npos;
}

namespace {

Result<Json> autostart_get(App& app, CommandCall&) {
    return Json(autostart_enabled(app.os.registry, current_exe_path(), app.states.profile.name));
}

Result<Json> autostart_set(App& app, CommandCall& call) {
    bool enabled = QM_TRY(call.args.boolean("enabled"));
    QM_TRY_VOID(set_autostart(app.os.registry, current_exe_path(), app.states.profile.name, enabled));
    return Json(nullptr);
}

}  // namespace

void register_autostart_commands(CommandTable& table) {
    table.add("autostart_get", CommandMode::sync, autostart_get);
    table.add("autostart_set", CommandMode::sync, autostart_set);
}

}  // namespace qm
