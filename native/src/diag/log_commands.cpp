#include "diag/log_commands.h"

#include <filesystem>
#include <system_error>

#include "diag/log.h"
#include "lib/command_table.h"
#include "lib/os_error.h"
#include "lib/private_dir.h"
#include "os/desktop_opener.h"

namespace qm {

namespace {

Result<Json> log_write(App& app, CommandCall& call) {
    std::string level = QM_TRY(call.args.string("level"));
    std::string message = QM_TRY(call.args.string("message"));
    write_log_line(app.states.diag, level, message);
    return Json(nullptr);
}

Result<Json> logs_open(App& app, CommandCall&) {
    const auto& folder = app.states.diag.logs_dir;
    std::error_code error = create_private_dirs(folder);
    if (error) return fail(os_error_text(error));
    // The file manager is started and not waited for. A desktop with none to show the folder is
    // told to the page rather than answered as done.
    if (app.os.opener) QM_TRY_VOID(app.os.opener->open_folder(folder));
    return Json(nullptr);
}

}  // namespace

void register_log_commands(CommandTable& table) {
    table.add("log_write", CommandMode::sync, log_write);
    table.add("logs_open", CommandMode::sync, logs_open);
}

}  // namespace qm
