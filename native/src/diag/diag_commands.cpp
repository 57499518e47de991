#include "diag/diag_commands.h"

#include "diag/diagnostics_export.h"
#include "diag/log.h"
#include "lib/command_table.h"
#include "lib/process_stats.h"
#include "lib/system_info.h"
#include "os/desktop_opener.h"
#include "os/system_facts.h"

namespace qm {

namespace {

// Neither statistics command fails: figures that cannot be read are left out. Both read a few small
// system files and run on the worker directly.
Result<Json> process_stats_command(App& app, CommandCall&) {
    return process_stats(app.states.diag, app.os.processes, app.os.proc_stats);
}

Result<Json> system_info_command(App& app, CommandCall&) { return system_info(app.os.system); }

Result<Json> diagnostics_export(App& app, CommandCall& call) {
    std::string report = QM_TRY(call.args.string("report"));
    std::optional<std::filesystem::path> downloads;
    if (app.os.system) downloads = app.os.system->downloads_dir();
    const std::filesystem::path folder = downloads.value_or(app.states.profile.dir);
    auto written = app.runtime()
                       .blocking([&app, &folder, &report] {
                           return write_diagnostics_report(app.states.diag, folder, utc_timestamp(), report);
                       })
                       .get();
    if (!written) return fail(std::move(written).error());
    // The file manager is not waited for; a desktop without one is not the export's failure (the
    // page shows where the file is).
    if (app.os.opener) (void)app.os.opener->reveal_file(*written);
    return Json(written->string());
}

}  // namespace

void register_diag_commands(CommandTable& table) {
    table.add("process_stats", CommandMode::async, process_stats_command);
    table.add("system_info", CommandMode::async, system_info_command);
    table.add("diagnostics_export", CommandMode::async, diagnostics_export);
}

}  // namespace qm
