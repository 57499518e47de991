/*
 * Runs the program from its command line. It parses the start options and answers help or version
 * requests before creating anything else. Then it prepares the profile's data folder and managed
 * states and builds the manifest on a thread with a large stack. Finally it hands the app, the
 * command table and the setup step to the window shell and returns the shell's exit code.
 */
#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "app/commands.h"
#include "app/window_shell.h"
#include "lib/app.h"
#include "lib/command_table.h"
#include "lib/managed_states.h"
#include "lib/private_dir.h"
#include "lib/process_values.h"
#include "lib/startup.h"
#include "manifest/manifest.h"
#include "os/linux/audio_branding.h"
#include "os/services.h"
#include "shell/setup.h"

namespace qm {

namespace fs = std::filesystem;

namespace {

SetupOptions program_setup_options() {
    SetupOptions options = default_setup_options();
    // The only change to the default setup options: audio branding is started by the Linux
    // implementation.
    options.start_audio_branding = [](App&) { return os::linux_shell::start_audio_branding(); };
    return options;
}

std::uint64_t now_as_filetime() {
    using namespace std::chrono;
    // Current time as a FILETIME-style tick count: nanoseconds since 1970 divided by 100, plus the
    // fixed offset unix_epoch. For example, one second past 1970 gives unix_epoch + 10,000,000.
    auto since_1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    constexpr std::uint64_t unix_epoch = 116'444'736'000'000'000ULL;
    // A clock set before 1970 yields 0 rather than a wrapped unsigned value.
    if (since_1970 < 0) return 0;
    return unix_epoch + std::uint64_t(since_1970) / 100;
}

struct ManifestJob {
    // Reads as failed until build_manifest stores its result.
    Result<Manifest> result = fail("not built");
};

void* build_manifest(void* job) {
    static_cast<ManifestJob*>(job)->result = generate_app_context();
    return nullptr;
}

// Builds the manifest on its own thread with an 8 MiB stack and waits for it.
Manifest build_manifest_on_thread() {
    ManifestJob job;
    pthread_attr_t attr;
    pthread_t thread;
    // A failure in any of init, stack size or create ends the process with code 101, the same code
    // a failed manifest gets.
    if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, 8 * 1024 * 1024) != 0 ||
        pthread_create(&thread, &attr, build_manifest, &job) != 0) {
        std::fputs("unable to create thread with 8MiB stack\n", stderr);
        std::exit(101);
    }
    pthread_attr_destroy(&attr);
    // Joining before job is read makes the worker's write to job.result visible here. It also
    // keeps the stack-local job alive for the thread's whole run.
    pthread_join(thread, nullptr);
    if (!job.result) {
        std::fprintf(stderr, "the generated application context failed during creation: %s\n", job.result.error().c_str());
        std::exit(101);
    }
    return std::move(*job.result);
}

}  // namespace

int run(int argc, char** argv) {
    set_started_at_ms(filetime_to_unix_ms(now_as_filetime()));

    // Before any thread exists: the environment is changed for the web engine's sound connections.
    os::linux_shell::apply_audio_branding();
    std::vector<std::string> args(argv, argv + argc);
    StartOptions options = parse_start_options(args);
    // Answered before anything is created: no data folder, display or engine.
    if (options.info != StartInfo::none) {
        // Help and version still need the manifest for the product name and version, so it is
        // built on this path too.
        Manifest manifest = build_manifest_on_thread();
        const std::string text = options.info == StartInfo::help ? help_text(manifest.product_name, manifest.version)
                                                                  : version_text(manifest.product_name, manifest.version);
        std::fputs(text.c_str(), stdout);
        // The exit code is 1 when flushing stdout fails, for example on a closed pipe.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    fs::path data_dir = data_dir_for(data_base_dir(), options.profile);
    // A failure is left to whatever later writes there.
    (void)create_private_dirs(data_dir);

    // Only non-default profiles set the web data folder, and the last argument 1 overwrites any
    // inherited value. This places each such profile's web data under its own data folder.
    if (options.profile != "default")
        ::setenv("WEBVIEW2_USER_DATA_FOLDER", (data_dir / "webview").c_str(), 1);

    // Never destroyed: the process ends with them alive.
    auto* states = new ManagedStates();
    init_managed_states(*states, options.profile, data_dir, options.start_minimized, find_invite(args));

    Manifest manifest = build_manifest_on_thread();

    auto* services = new os::Services();
    auto* app = new App(*states, *services, manifest.version);
    auto* commands = new CommandTable(build_command_table());

    app::ShellLaunch launch;
    launch.manifest = std::move(manifest);
    launch.app = app;
    launch.commands = commands;
    // Setup runs later inside the shell. Its error is turned into the setup failure text before it
    // is returned.
    launch.setup = [](App& app) -> Status {
        auto status = setup(app, program_setup_options());
        if (!status) return fail(setup_failure_text(status.error()));
        return {};
    };
    launch.instance_name = instance_name(options.profile);
    launch.on_second_instance = on_second_instance;
    launch.args = std::move(args);

    auto code = app::run_window_shell(std::move(launch));
    // When the shell fails to run, its error is printed and the process exits with 101, like the
    // start-up failures above.
    if (!code) {
        std::fprintf(stderr, "error while running application: %s\n", code.error().c_str());
        return 101;
    }
    return *code;
}

}  // namespace qm
