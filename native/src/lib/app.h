#pragma once
// The application handle lent to every command and task: managed states, platform services, the
// async runtime and the manifest's facts.
#include <memory>
#include <string>

#include "lib/async_runtime.h"
#include "lib/managed_states.h"
#include "manifest/manifest.h"
#include "os/services.h"

namespace qm {

struct App {
    ManagedStates& states;
    os::Services& os;
    // Created on first use, as the commands need it.
    AsyncRuntime& runtime();
    std::string version;
    // The manifest's updater settings; tests put their own key here.
    UpdaterSettings updater = default_updater_settings();

    App(ManagedStates& s, os::Services& services, std::string app_version)
        : states(s), os(services), version(std::move(app_version)) {}

private:
    std::unique_ptr<AsyncRuntime> m_runtime;
    std::once_flag m_runtime_once;
};

}  // namespace qm
