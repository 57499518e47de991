/*
 * Implements the notification commands. notify_show reads a Toast, builds an os::Notice and
 * answers later, once the notifier has shown or refused it, keeping the shown notice in the
 * process queue. notify_clear removes a toast by its shortened tag, and a click comes back through
 * on_toast_activated as a "toast" event.
 */
#include "platform/toast/toast_commands.h"

#include <algorithm>
#include <filesystem>

#include "os/events.h"
#include "os/notifier.h"
#include "platform/toast/shown_toasts.h"
#include "platform/toast/toast.h"
#include "shell/window_control.h"

namespace qm {

namespace {

os::Notice make_notice(const Toast& toast, const std::filesystem::path& icon) {
    os::Notice notice;
    notice.xml = compose_toast_xml(toast);
    notice.title = shorten_text(toast.title, TOAST_TITLE_LIMIT);
    notice.body = shorten_text(toast.body, TOAST_BODY_LIMIT);
    // The tag is cut to TOAST_TAG_LIMIT here and in notify_clear alike, so a long tag still finds
    // its toast.
    notice.tag = shorten_text(toast.tag, TOAST_TAG_LIMIT);
    notice.group = TOAST_GROUP;
    notice.app_id = TOAST_APP_ID;
    notice.icon = icon.string();
    // The launch arguments are passed whole, unlike the title, body and tag.
    notice.launch = toast.args;
    const std::size_t shown = std::min(toast.actions.size(), TOAST_MAX_ACTIONS);
    for (std::size_t i = 0; i < shown; ++i) notice.buttons.push_back({toast.actions[i].label, toast.actions[i].args});
    notice.call = toast.call;
    return notice;
}

// Answers once the desktop has taken the toast (null) or refused it (its text).
void notify_show(App& app, CommandCall& call, Reply reply) {
    auto toast = call.args.get("toast", read_toast);
    // Each early return calls reply once; otherwise only the notifier's completion callback does.
    if (!toast) return reply(fail(std::move(toast).error()));
    if (!app.os.notifier) return reply(fail("notifications are not available"));
    // The handler keeps its own copy of the arguments: the page's object is gone by the click.
    App* handle = &app;
    auto on_activated = [handle, args = toast->args](std::optional<std::string> arguments) {
        on_toast_activated(*handle, args, std::move(arguments));
    };
    app.os.notifier->show(make_notice(*toast, app.states.profile.dir / TOAST_ICON_FILE), std::move(on_activated),
                          [reply = std::move(reply)](Result<std::shared_ptr<os::ShownNotice>> shown) {
                              if (!shown) return reply(fail(std::move(shown).error()));
                              // Held in the queue, the notice stays clickable until 24 newer ones
                              // push it out.
                              shown_toasts().push(std::move(*shown));
                              reply(Json(nullptr));
                          });
}

Result<Json> notify_clear(App& app, CommandCall& call) {
    std::string tag = QM_TRY(call.args.string("tag"));
    if (app.os.notifier) app.os.notifier->remove(shorten_text(tag, TOAST_TAG_LIMIT), TOAST_GROUP, TOAST_APP_ID);
    return Json(nullptr);
}

}  // namespace

void on_toast_activated(App& app, const std::string& toast_args, std::optional<std::string> arguments) {
    // A button's non-empty arguments win; a plain click on the toast, or a button with empty
    // arguments, sends the toast's own args.
    std::string payload = (arguments && !arguments->empty()) ? std::move(*arguments) : toast_args;
    focus_main_window(app);
    if (app.os.events) app.os.events->emit("toast", Json(payload));
}

void register_toast_commands(CommandTable& table) {
    table.add_deferred("notify_show", notify_show);
    table.add("notify_clear", CommandMode::sync, notify_clear);
}

}  // namespace qm
