#pragma once
// The page's update commands and the start-up settling of a downloaded update.
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/app.h"
#include "lib/command_table.h"
#include "update/pending.h"

namespace qm {

// Where the update module's warnings go; the program passes the profile log's `log_warn`.
using UpdateWarning = std::function<void(App&, std::string_view)>;

// update_check, update_download, update_install (async) and update_discard (sync).
void register_update_commands(CommandTable& table, UpdateWarning warn);
// As above, with warnings on standard error.
void register_update_commands(CommandTable& table);

// The start-up re-check's one report: a text for the log, or none.
using RecheckReport = std::promise<std::optional<std::string>>;

// Asks the record's server again and installs the cached installer when it is still the offered
// release. Sends exactly one report, unless it ends the program; after `cancel` is set it no
// longer installs. Runs to the end on the calling thread.
void recheck_pending_update(const Cached& cached, App& app, RecheckReport report,
                            std::shared_ptr<std::atomic<bool>> cancel);

// None when the install attempt succeeded; else removes the update folder (unless it meanwhile
// holds another version) and gives "cached update rejected: " and the error.
std::optional<std::string> reject_cached_update(const Status& attempt, App& app, std::string_view cached_version);

// Setup's waiting-update step: removes a folder without a readable record or with the running
// version; for another version runs the re-check on the runtime's blocking pool and waits for its
// report at most `wait`. Warnings ("update at start: ...") go to `warn`.
void settle_waiting_update(App& app, const std::function<void(std::string_view)>& warn,
                           std::chrono::milliseconds wait = std::chrono::seconds(5));

}  // namespace qm
