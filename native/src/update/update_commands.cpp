/*
 * Implements the page's update commands and the start-up handling of an installer left from an
 * earlier session. The offered release lives in a mutex-guarded shared slot in the app state:
 * update_check fills it, update_download copies it and update_install takes it out. A second
 * install without a new check therefore fails with "no_update". The on-disk update folder holds a
 * record (version and server) and the installer; most reads and removals of it take
 * update_folder_lock, while downloads run outside the lock into a file in the profile folder. At
 * start, settle_waiting_update hands the record to recheck_pending_update on the blocking pool and
 * waits a bounded time for its one report.
 */
#include "update/update_commands.h"

#include <cstdio>

#include "os/events.h"
#include "update/updater.h"

namespace qm {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Descriptor = std::shared_ptr<const UpdateDescriptor>;

// Copies the shared pointer under the slot's mutex and leaves the offer in place for a later
// install.
Descriptor copy_descriptor(App& app) {
    auto& slot = app.states.pending_update.descriptor;
    std::lock_guard lock(slot.mutex);
    return slot.value;
}

// Empties the slot as it reads it, so a second install call finds no offer.
Descriptor take_descriptor(App& app) {
    auto& slot = app.states.pending_update.descriptor;
    std::lock_guard lock(slot.mutex);
    return std::exchange(slot.value, nullptr);
}

// Removes the folder unless, meanwhile, it holds a record of another version: a later download
// must survive an older decision to throw the cached one away.
void remove_folder_of_version(const fs::path& folder, std::string_view version) {
    std::lock_guard lock(update_folder_lock());
    auto record = read_pending_update(folder);
    // A folder without a readable record is removed as well.
    if (!record || record->version == version) remove_dir_quietly(folder);
}

// The record and the installer with its digest, read together; none without a record.
struct CachedInstaller {
    Cached record;
    Result<os::InstallerFile> installer;
};

std::optional<CachedInstaller> read_cached(const fs::path& folder) {
    std::lock_guard lock(update_folder_lock());
    auto record = read_pending_update(folder);
    if (!record) return std::nullopt;
    // Both reads happen under one lock, so the installer cannot belong to a record replaced in
    // between.
    return CachedInstaller{std::move(*record), read_installer(folder)};
}

// Downloads go to a temporary file in the profile's folder, outside the update folder, so a
// refused one leaves no folder behind; a kept one is renamed into it.
fs::path download_target(App& app) { return app.states.profile.dir / installer_file_name; }

Result<Json> update_check(App& app, CommandCall& call) {
    std::string server = QM_TRY(call.args.string("server"));
    Updater updater = QM_TRY(Updater::build(app, server, 30s));
    Descriptor found = QM_TRY(updater.check());
    {
        auto& slot = app.states.pending_update.descriptor;
        std::lock_guard lock(slot.mutex);
        // Stored even when null, so a check that finds nothing clears an earlier offer.
        slot.value = found;
    }
    return found ? update_info(*found) : Json(nullptr);
}

Result<Json> update_download(App& app, CommandCall& call) {
    std::string server = QM_TRY(call.args.string("server"));
    Descriptor update = copy_descriptor(app);
    if (!update) return fail("no_update");
    fs::path folder = update_folder(app.states.profile);
    {
        std::lock_guard lock(update_folder_lock());
        auto cached = read_pending_update(folder);
        std::error_code ignored;
        // Nothing is done when the folder already holds this version's installer; any other
        // content is removed before the download starts.
        if (cached && cached->version == update->release.version && fs::exists(folder / installer_file_name, ignored))
            return Json(nullptr);
        remove_dir_quietly(folder);
    }
    // The download runs without the folder lock because it may take long; only the final store
    // takes the lock again.
    auto downloaded = QM_TRY(download_installer(app, *update, download_target(app)));
    QM_TRY_VOID(verify_installer(*update, downloaded.file));
    std::lock_guard lock(update_folder_lock());
    // The server goes into the record so that the start-up re-check asks the same server.
    QM_TRY_VOID(store_update(folder, downloaded.download, Cached{update->release.version, server}));
    return Json(nullptr);
}

Result<Json> update_install(App& app, CommandCall&, const UpdateWarning& warn) {
    Descriptor update = take_descriptor(app);
    if (!update) return fail("no_update");
    fs::path folder = update_folder(app.states.profile);
    auto cached = read_cached(folder);
    // The cached installer is used only when its record matches the offered version and the
    // installer could be read.
    if (cached && cached->record.version == update->release.version && cached->installer) {
        auto installed = install_update(app, *update, *cached->installer);
        // install_update returns success only when the host's end of the program returned.
        if (installed) return Json(nullptr);
        warn(app, "cached update rejected: " + installed.error());
        // A rejected cached installer is removed, and the install falls through to a fresh
        // download.
        remove_folder_of_version(folder, update->release.version);
    }
    auto progress = [&app](std::uint64_t done, std::optional<std::uint64_t> total) {
        // Without an events sink the progress goes unreported, but the download goes on.
        if (!app.os.events) return;
        Json payload = Json::object();
        payload["done"] = done;
        // total is null when the server announced no length.
        payload["total"] = total ? Json(*total) : Json(nullptr);
        app.os.events->emit("update-progress", payload);
    };
    auto downloaded = QM_TRY(download_installer(app, *update, download_target(app), progress));
    QM_TRY_VOID(install_update(app, *update, downloaded.file));
    return Json(nullptr);
}

Result<Json> update_discard(App& app, CommandCall&) {
    std::lock_guard lock(update_folder_lock());
    remove_dir_quietly(update_folder(app.states.profile));
    return Json(nullptr);
}

// %.*s prints exactly the view's bytes, since a string_view need not end in a null byte.
void warn_to_stderr(App&, std::string_view text) { std::fprintf(stderr, "%.*s\n", int(text.size()), text.data()); }

}  // namespace

void register_update_commands(CommandTable& table, UpdateWarning warn) {
    table.add("update_check", CommandMode::async, update_check);
    table.add("update_download", CommandMode::async, update_download);
    // warn is moved into the lambda the table keeps, because only update_install needs it.
    table.add("update_install", CommandMode::async,
              [warn = std::move(warn)](App& app, CommandCall& call) { return update_install(app, call, warn); });
    table.add("update_discard", CommandMode::sync, update_discard);
}

void register_update_commands(CommandTable& table) { register_update_commands(table, warn_to_stderr); }

std::optional<std::string> reject_cached_update(const Status& attempt, App& app, std::string_view cached_version) {
    if (attempt) return std::nullopt;
    remove_folder_of_version(update_folder(app.states.profile), cached_version);
    return "cached update rejected: " + attempt.error();
}

void recheck_pending_update(const Cached& cached, App& app, RecheckReport report,
                            std::shared_ptr<std::atomic<bool>> cancel) {
    // The 4-second manifest timeout stays below the 5 seconds settle_waiting_update waits by
    // default.
    auto updater = Updater::build(app, cached.server, 4s);
    if (!updater) return report.set_value(updater.error());
    auto found = updater->check();
    // A failed check keeps the folder, so the update stays pending for the next start.
    if (!found) return report.set_value("offline, update stays pending: " + found.error());
    fs::path folder = update_folder(app.states.profile);
    const Descriptor& update = *found;
    // The server no longer offers this version, so the cached installer is stale; it is removed
    // unless the folder now holds another version.
    if (!update || update->release.version != cached.version) {
        remove_folder_of_version(folder, cached.version);
        return report.set_value(std::nullopt);
    }
    auto on_disk = read_cached(folder);
    // The folder changed after settle_waiting_update read the record; nothing is installed and
    // nothing is reported.
    if (!on_disk || on_disk->record.version != cached.version) return report.set_value(std::nullopt);
    // An unreadable installer is reported, and its folder is left in place.
    if (!on_disk->installer) return report.set_value(on_disk->installer.error());
    // This is checked last before installing: once the waiting side has given up, no installer is
    // started.
    if (cancel->load()) return report.set_value(std::nullopt);
    auto installed = install_update(app, *update, *on_disk->installer);
    report.set_value(reject_cached_update(installed, app, cached.version));
}

void settle_waiting_update(App& app, const std::function<void(std::string_view)>& warn,
                           std::chrono::milliseconds wait) {
    fs::path folder = update_folder(app.states.profile);
    std::error_code ignored;
    // symlink_status judges a symlink at the folder's path by itself, not by its target.
    if (!fs::exists(fs::symlink_status(folder, ignored))) return;
    auto record = read_pending_update(folder);
    // No readable record, or a record of the running version (the update already took place),
    // means the folder goes.
    if (!record || record->version == app.version) {
        std::lock_guard lock(update_folder_lock());
        remove_dir_quietly(folder);
        return;
    }
    RecheckReport report;
    auto answer = report.get_future();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    // The task owns the promise; the lambda is mutable so that the promise can be moved on into
    // the re-check.
    app.runtime().blocking([cached = *record, &app, report = std::move(report), cancel]() mutable {
        recheck_pending_update(cached, app, std::move(report), cancel);
    });
    std::optional<std::string> text;
    bool answered = answer.wait_for(wait) == std::future_status::ready;
    if (answered) {
        try {
            text = answer.get();
        } catch (const std::future_error&) {
            answered = false;  // the task ended without a report
        }
    }
    if (!answered) {
        // Setting cancel keeps a re-check that finishes later from starting the installer.
        cancel->store(true);
        text = "no answer in time, update stays pending";
    }
    if (text) warn("update at start: " + *text);
}

}  // namespace qm
