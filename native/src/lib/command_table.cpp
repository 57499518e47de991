/*
 * Maps each command name to a mode and a body, and handle routes each page call by mode. Sync
 * bodies answer on the calling thread. Deferred bodies get a reply function that holds the
 * responder. Async bodies run on the app's runtime, with the call moved into shared ownership.
 * answer turns a body's Result into one resolve or one reject.
 */
#include "lib/command_table.h"

#include <cassert>

namespace qm {

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

void CommandTable::add(std::string name, CommandMode mode, CommandBody body) {
    // For a duplicate name the first registration stays; the assert fires only in builds without
    // NDEBUG.
    [[maybe_unused]] bool inserted = m_commands.emplace(std::move(name), Entry{mode, std::move(body), {}}).second;
    assert(inserted && "command registered twice");
}

void CommandTable::add_deferred(std::string name, DeferredBody body) {
    [[maybe_unused]] bool inserted =
        m_commands.emplace(std::move(name), Entry{CommandMode::deferred, {}, std::move(body)}).second;
    assert(inserted && "command registered twice");
}

namespace {

void answer(Responder& responder, Result<Json> result) {
    if (result)
        responder.resolve(std::move(*result));
    else
        responder.reject(std::move(result).error());
}

}  // namespace

bool CommandTable::handle(App& app, PageCall call) const {
    auto it = m_commands.find(call.name);
    if (it == m_commands.end()) return false;
    const Entry& entry = it->second;
    if (entry.mode == CommandMode::sync) {
        CommandCall command{Args(call.name, call.payload), call.channel};
        answer(*call.responder, entry.body(app, command));
        return true;
    }
    if (entry.mode == CommandMode::deferred) {
        CommandCall command{Args(call.name, call.payload), call.channel};
        entry.deferred(app, command,
                       [responder = call.responder](Result<Json> result) { answer(*responder, std::move(result)); });
        return true;
    }
    // The task owns the call: its payload and responder outlive the UI thread's return.
    auto owned = std::make_shared<PageCall>(std::move(call));
    // The task captures app by reference, so the App must outlive every spawned command.
    app.runtime().spawn([&app, owned, body = entry.body] {
        CommandCall command{Args(owned->name, owned->payload), owned->channel};
        answer(*owned->responder, body(app, command));
    });
    return true;
}

Result<Json> respond_optional_string(Result<std::optional<std::string>> value) {
    if (!value) return fail(std::move(value).error());
    if (!*value) return Json(nullptr);
    return Json(std::move(**value));
}

}  // namespace qm
