#include "shell/second_instance.h"

#include "lib/invite.h"
#include "os/events.h"
#include "shell/window_control.h"

namespace qm {

void on_second_instance(App& app, const std::vector<std::string>& args, const std::string&) {
    focus_main_window(app);
    // Only the first invite counts; the pending invite is left alone, the page learns of it here.
    for (const auto& arg : args) {
        if (auto url = parse_invite_link(arg)) {
            if (app.os.events) app.os.events->emit("deep-link", Json(*url));
            return;
        }
    }
}

}  // namespace qm
