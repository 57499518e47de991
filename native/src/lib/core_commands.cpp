// The bodies that live in the command table itself.
#include <unistd.h>

#include <cstdlib>

#include "lib/command_table.h"
#include "lib/process_values.h"
#include "lib/text.h"
#include "os/idle_clock.h"

namespace qm {

namespace {

// When COMPUTERNAME is set it wins; a value that is not valid UTF-8 gives an empty name rather
// than the host name.
std::string computer_name() {
    if (const char* value = std::getenv("COMPUTERNAME"))
        return is_valid_utf8(value) ? std::string(value) : std::string();
    // The host name stands in for the variable that only Windows sets.
    char host[256] = {};
    // Passing one byte less than the buffer keeps the final zero, so host stays terminated even if
    // the name is cut.
    if (gethostname(host, sizeof host - 1) != 0) return {};
    return is_valid_utf8(host) ? std::string(host) : std::string();
}

Result<Json> app_info(App& app, CommandCall&) {
    const Profile& profile = app.states.profile;
    Json info = Json::object();
    info["profile"] = profile.name;
    info["version"] = app.version;
    info["startMinimized"] = profile.start_minimized;
    info["dev"] = false;
    info["computerName"] = computer_name();
    info["startedAt"] = started_at_ms();
    info["updater"] = true;
    return info;
}

Result<Json> take_pending_invite(App& app, CommandCall&) {
    auto& url = app.states.pending_invite.url;
    std::lock_guard lock(url.mutex);
    // A poisoned slot answers null rather than failing, and its value is left in place.
    if (url.poisoned) return Json(nullptr);
    // Taking clears the slot, so a second call answers null until a new invite is stored.
    auto taken = std::exchange(url.value, std::nullopt);
    return taken ? Json(std::move(*taken)) : Json(nullptr);
}

Result<Json> idle_seconds(App& app, CommandCall&) {
    os::IdleClock* clock = app.os.idle;
    // With no idle clock, or no last-input tick, the page sees zero idle seconds.
    if (!clock) return Json(0);
    auto last = clock->last_input_tick();
    if (!last) return Json(0);
    std::uint32_t now = clock->tick_count();
    // Unsigned subtraction keeps the answer right across the 49.7-day wrap of the tick counter.
    std::uint32_t elapsed = now - *last;
    // Across the wrap, a last tick of 4294967000 and a now of 704 give an elapsed 1000, so 1
    // second; division drops the remainder.
    return Json(elapsed / 1000);
}

Result<Json> set_close_to_tray(App& app, CommandCall& call) {
    // A missing or non-boolean enabled rejects the call with Args' text, and the setting stays as
    // it was.
    bool enabled = QM_TRY(call.args.boolean("enabled"));
    app.states.shell.close_to_tray.exchange(enabled);
    return Json(nullptr);
}

Result<Json> set_memory_saver(App&, CommandCall& call) {
    bool enabled = QM_TRY(call.args.boolean("enabled"));
    MEMORY_SAVER_ENABLED.store(enabled, std::memory_order_relaxed);
    return Json(nullptr);
}

}  // namespace

// All five are sync, so they run inside CommandTable::handle on the thread that hands in the call.
void register_core_commands(CommandTable& table) {
    table.add("app_info", CommandMode::sync, app_info);
    table.add("take_pending_invite", CommandMode::sync, take_pending_invite);
    table.add("idle_seconds", CommandMode::sync, idle_seconds);
    table.add("set_close_to_tray", CommandMode::sync, set_close_to_tray);
    table.add("set_memory_saver", CommandMode::sync, set_memory_saver);
}

}  // namespace qm
