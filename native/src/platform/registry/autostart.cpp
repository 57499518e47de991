#include "platform/registry/autostart.h"

#include "os/registry_store.h"
#include "platform/registry/registry.h"

namespace qm {

std::string autostart_command(std::string_view exe_path) { return "\"" + std::string(exe_path) + "\" --minimized"; }

Status set_autostart(os::RegistryStore* store, const Result<std::string>& exe_path, bool enabled) {
    if (enabled) {
        if (!exe_path) return fail(exe_path.error());
        return write_hkcu_string(store, autostart_key, autostart_value_name, autostart_command(*exe_path));
    }
    // A value that is not there is already off.
    if (store) (void)store->remove_value(autostart_key, autostart_value_name);
    return {};
}

bool autostart_enabled(os::RegistryStore* store, const Result<std::string>& exe_path) {
    auto value = read_hkcu_string(store, autostart_key, autostart_value_name);
    if (!value || !exe_path) return false;
    // A copy of the program in another folder has its own path: its value reads as off here.
    return value->find(*exe_path) != std::string::npos;
}

namespace {

Result<Json> autostart_get(App& app, CommandCall&) {
    return Json(autostart_enabled(app.os.registry, current_exe_path()));
}

Result<Json> autostart_set(App& app, CommandCall& call) {
    bool enabled = QM_TRY(call.args.boolean("enabled"));
    QM_TRY_VOID(set_autostart(app.os.registry, current_exe_path(), enabled));
    return Json(nullptr);
}

}  // namespace

void register_autostart_commands(CommandTable& table) {
    table.add("autostart_get", CommandMode::sync, autostart_get);
    table.add("autostart_set", CommandMode::sync, autostart_set);
}

}  // namespace qm
