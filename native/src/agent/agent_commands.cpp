// The page's switch for the agent bridge and its two set-up helpers.
#include "agent/agent_commands.h"

#include <chrono>
#include <thread>

#include "agent/agent_listener.h"
#include "agent/selftest.h"

namespace qm {

namespace {

constexpr int create_attempts = 5;
constexpr auto create_pause = std::chrono::milliseconds(100);

std::shared_ptr<AgentListener> take_listener(AgentPipe& pipe) {
    std::lock_guard lock(pipe.listener.mutex);
    return std::exchange(pipe.listener.value, nullptr);
}

bool has_listener(AgentPipe& pipe) {
    std::lock_guard lock(pipe.listener.mutex);
    return pipe.listener.value != nullptr;
}

Result<Json> agent_listen(App& app, CommandCall& call) {
    bool on = QM_TRY(call.args.boolean("on"));
    bool project = QM_TRY(call.args.boolean("project"));
    AgentPipe& pipe = app.states.agent_pipe;
    // First and always: on a running bridge a call changes only this flag.
    pipe.project->store(project);
    if (!on) {
        if (auto listener = take_listener(pipe)) listener->stop();
        return Json(nullptr);
    }
    // A stored listener counts as running even if its loop has ended by itself.
    if (has_listener(pipe)) return Json(nullptr);

    std::optional<ListeningSocket> socket;
    for (int attempt = 0; attempt < create_attempts; ++attempt) {
        if (auto opened = open_agent_socket(app.states.profile.name)) {
            socket.emplace(std::move(*opened));
            break;
        }
        std::this_thread::sleep_for(create_pause);
    }
    if (!socket) return fail("pipe_busy");

    std::lock_guard lock(pipe.listener.mutex);
    // A concurrent call got there first; the new socket closes as it goes out of scope.
    if (pipe.listener.value) return Json(nullptr);
    pipe.listener.value = AgentListener::start(app, std::move(*socket), pipe.project);
    return Json(nullptr);
}

Result<Json> agent_hook_path(App&, CommandCall&) {
    auto exe = own_executable_path();
    if (!exe) return Json(nullptr);
    auto text = hook_path_text(*exe);
    return text ? Json(std::move(*text)) : Json(nullptr);
}

Result<Json> agent_selftest(App& app, CommandCall&) {
    std::filesystem::path exe = QM_TRY(own_executable_path());
    std::filesystem::path relay = QM_TRY(relay_beside(exe));
    std::string profile = app.states.profile.name;
    auto done = app.runtime().blocking([relay, profile] { return run_agent_selftest(relay, profile); });
    Result<int> code = fail("");
    try {
        code = done.get();
    } catch (const std::exception& error) {
        return fail(error.what());
    }
    if (!code) return fail(std::move(code).error());
    return Json(nullptr);
}

}  // namespace

void register_agent_commands(CommandTable& table) {
    table.add("agent_listen", CommandMode::async, agent_listen);
    table.add("agent_selftest", CommandMode::async, agent_selftest);
    table.add("agent_hook_path", CommandMode::sync, agent_hook_path);
}

}  // namespace qm
