/*
 * Builds an App over managed states kept in a fresh temporary directory, and routes page calls
 * through the command table, collecting the reply or error the responder receives.
 */
#pragma once
// An application handle over fakes, with a fresh data directory per test.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/commands.h"
#include "fakes/fake_responder.h"
#include "lib/app.h"
#include "lib/command_table.h"

namespace qm::test {

inline std::filesystem::path fresh_dir(const std::string& name) {
    // Nesting under the process id keeps concurrent test processes apart; removing first clears
    // what an earlier run with the same name left.
    auto dir = std::filesystem::temp_directory_path() / ("qm-test-" + std::to_string(::getpid())) / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

struct TestApp {
    // Declared before `app`, which is constructed from them, so members initialise in the order
    // app needs.
    ManagedStates states;
    os::Services services;
    App app{states, services, "0.1.17"};
    CommandTable table = build_command_table();

    explicit TestApp(const std::string& name = "app", const std::string& profile = "default") {
        auto dir = fresh_dir(name) / "Quillmarch" / profile;
        std::filesystem::create_directories(dir);
        init_managed_states(states, profile, dir, false, std::nullopt);
    }

    struct Answer {
        bool handled = false;
        std::optional<Json> value;
        std::optional<std::string> error;
    };

    // Runs a call through the table (waiting for async answers) and reports what the page got.
    Answer call(const std::string& name, std::optional<Json> payload = Json::object(),
                std::shared_ptr<ByteChannel> channel = nullptr) {
        auto responder = std::make_shared<FakeResponder>();
        Answer answer;
        answer.handled = table.handle(app, PageCall{name, std::move(payload), responder, std::move(channel)});
        // An unknown command never reaches a responder, so the not-found text is filled in here
        // and nothing is awaited.
        if (!answer.handled) {
            answer.error = not_found_text(name);
            return answer;
        }
        responder->wait();
        answer.value = responder->value();
        answer.error = responder->error();
        return answer;
    }
};

}  // namespace qm::test
