#include "shell/setup.h"

#include "lib/invite.h"
#include "os/events.h"
#include "os/main_window.h"

namespace qm {

Status setup(App& app) {
    if (app.os.window && !app.states.profile.start_minimized) app.os.window->show();
    return {};
}

void on_second_instance(App& app, const std::vector<std::string>& args, const std::string&) {
    if (auto* window = app.os.window) {
        window->unminimize();
        window->show();
        window->set_focus();
    }
    for (const auto& arg : args) {
        if (auto url = parse_invite_link(arg)) {
            if (app.os.events) app.os.events->emit("deep-link", Json(*url));
            return;
        }
    }
}

}  // namespace qm
