// The window shell with the program's commands plus one that floods a byte channel with
// stream-audio-sized frames, for measuring the channel from the page.
#include <cstring>
#include <thread>
#include <vector>

#include "app/commands.h"
#include "app/window_shell.h"
#include "lib/app.h"
#include "lib/command_table.h"
#include "lib/managed_states.h"
#include "lib/startup.h"
#include "manifest/manifest.h"
#include "os/main_window.h"
#include "os/services.h"

using namespace qm;

namespace {

constexpr std::size_t frame_bytes = 3848;

Result<Json> send_frames(App&, CommandCall& call) {
    auto count = QM_TRY(call.args.u32("count"));
    auto channel = call.channel;
    if (!channel) return fail("no channel");
    std::thread([channel, count] {
        std::vector<unsigned char> frame(frame_bytes, 0x5a);
        for (std::uint32_t i = 0; i < count; ++i) {
            double index = i;
            std::memcpy(frame.data(), &index, sizeof index);
            if (!channel->send(frame.data(), frame.size())) return;
        }
    }).detach();
    return Json(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    auto* states = new ManagedStates();
    auto dir = data_dir_for(data_base_dir(), "default");
    std::filesystem::create_directories(dir);
    init_managed_states(*states, "default", dir, false, std::nullopt);
    auto* services = new os::Services();
    auto manifest = generate_app_context().value();
    auto* app = new App(*states, *services, manifest.version);
    auto* table = new CommandTable(build_command_table());
    table->add("bench_frames", CommandMode::sync, send_frames);

    app::ShellLaunch launch;
    launch.manifest = std::move(manifest);
    launch.app = app;
    launch.commands = table;
    launch.setup = [](App& a) -> Status {
        a.os.window->show();
        return {};
    };
    launch.args.assign(argv, argv + argc);
    auto code = app::run_window_shell(std::move(launch));
    return code ? *code : 1;
}
