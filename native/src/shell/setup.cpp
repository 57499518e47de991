/*
 * Runs the program's one-time start in a fixed order: desktop registration, the first log line,
 * the runtime-folder warning, the waiting update, the tray, the toast identity, optional mixer
 * naming, then the window's bounds, the memory-saver thread and the window handler. SetupOptions
 * holds what reaches outside the App, so tests can replace it.
 */
#include "shell/setup.h"

#include <fmt/format.h>

#include <cstdio>

#include "diag/log.h"
#include "lib/runtime_folder.h"
#include "os/main_window.h"
#include "os/system_facts.h"
#include "platform/registry/registry.h"
#include "platform/toast/toast.h"
#include "shell/desktop_registration.h"
#include "shell/memory_saver.h"
#include "shell/tray.h"
#include "shell/window_geometry.h"
#include "update/update_commands.h"

namespace qm {

namespace {

void register_with_desktop(App& app, const Profile& profile, const SetupOptions& options) {
    os::RegistryStore* store = app.os.registry;
    if (!store) return;
    // Only the default profile owns the scheme, so invite links always reach it.
    if (profile.name == "default") {
        // A failed registration is reported, not returned, and setup carries on.
        if (auto status = register_url_scheme(store, options.exe_path); !status)
            options.report(fmt::format("url scheme registration failed: {}\n", status.error()));
    }
}

void register_toast_identity(App& app, const Profile& profile, const SetupOptions& options) {
    auto icon = profile.dir / TOAST_ICON_FILE;
    // The icon file is written even when there is no registry to register it with.
    write_toast_icon(icon);
    if (!app.os.registry) return;
    if (auto status = register_app_identity(app.os.registry, to_valid_utf8(icon.string())); !status)
        options.report(fmt::format("aumid registration failed: {}\n", status.error()));
}

// Someone else holding the shared socket folder moves the sockets on; the user learns where.
void log_runtime_folder(App& app) {
    auto folder = choose_runtime_folder();
    // A folder with nothing to say gives an empty note, which is not logged; a failed choice logs
    // its error text instead.
    std::string note = folder ? runtime_folder_note(*folder) : folder.error();
    if (!note.empty()) log_warn(app, note);
}

// The first line of every start names the web engine that renders what others wrote.
std::string start_line(App& app, const Profile& profile) {
    std::string line = fmt::format("start {} profile={}", app.version, profile.name);
    // Without system facts, or with an empty version, the engine part is left off, so for profile
    // "work" the line ends in "profile=work".
    const std::string engine = app.os.system ? app.os.system->web_engine_version() : std::string();
    if (!engine.empty()) line += " engine=" + engine;
    return line;
}

}  // namespace

SetupOptions default_setup_options() {
    SetupOptions options;
    options.exe_path = current_exe_path;
    options.start_memory_saver = start_memory_saver_pass;
    options.report = [](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    };
    return options;
}

Status setup(App& app, const SetupOptions& options) {
    const Profile profile = app.states.profile;
    register_with_desktop(app, profile, options);
    // Written before the runtime-folder and update warnings, so it is the first log line of the
    // start; the registration failures above go to the report, not the log.
    write_log_line(app.states.diag, "info", start_line(app, profile));
    log_runtime_folder(app);
    settle_waiting_update(
        app, [&app](std::string_view text) { log_warn(app, text); }, options.update_wait);
    // A tray error returns from setup here, before the toast identity and the window are touched.
    QM_TRY_VOID(create_tray(app));
    register_toast_identity(app, profile, options);
    // A program without mixer naming still works; nothing to report.
    if (options.start_audio_branding) options.start_audio_branding(app);
    if (app.os.window) {
        restore_window_geometry(app.states.shell, *app.os.window, profile.start_minimized);
        if (!options.start_memory_saver(app)) return fail("failed to spawn thread");
        // Installed after the restore, which records the bounds it applied by itself; a
        // memory-saver thread that fails to start returns before this, with the window already
        // shown.
        attach_main_window_events(app);
    }
    return {};
}

Status setup(App& app) { return setup(app, default_setup_options()); }

std::string setup_failure_text(std::string_view error) {
    return fmt::format("Failed to setup app: error encountered during setup hook: {}", error);
}

}  // namespace qm
