#include "shell/download_commands.h"

#include <atomic>
#include <system_error>

#include "os/downloader.h"
#include "os/events.h"
#include "os/system_facts.h"
#include "shell/download_name.h"

namespace qm {

namespace fs = std::filesystem;

namespace {

Json progress_payload(std::uint64_t id, const os::DownloadReport& report) {
    using Phase = os::DownloadReport::Phase;
    Json payload = Json::object();
    payload["id"] = id;
    payload["state"] = report.phase == Phase::running ? "running" : report.phase == Phase::finished ? "done" : "failed";
    payload["done"] = report.done;
    payload["total"] = report.total ? Json(*report.total) : Json(nullptr);
    return payload;
}

// Arguments: `server` (the chat server's address), `url` (the file's address there) and `name`
// (the server's name for it). Answers {id, name, folder, path}: the id the progress events carry,
// the name the file was saved under, its folder and its full path. The finished file is not shown
// in a file manager unasked: the page says where it is and offers that.
Result<Json> download_start(App& app, CommandCall& call) {
    std::string server = QM_TRY(call.args.string("server"));
    std::string url = QM_TRY(call.args.string("url"));
    std::string name = QM_TRY(call.args.string("name"));
    if (!is_server_download(server, url)) return fail("download_denied");
    if (!app.os.downloads) return fail("downloads are not available here");
    std::optional<fs::path> downloads;
    if (app.os.system) downloads = app.os.system->downloads_dir();
    fs::path file = QM_TRY(reserve_download_file(downloads.value_or(app.states.profile.dir), safe_download_name(name)));

    static std::atomic<std::uint64_t> next_id{1};
    const std::uint64_t id = next_id.fetch_add(1);
    auto report = [&app, id, file](const os::DownloadReport& state) {
        if (state.phase == os::DownloadReport::Phase::failed) {
            std::error_code ignored;
            fs::remove(file, ignored);
        }
        if (app.os.events) app.os.events->emit("download-progress", progress_payload(id, state));
    };
    if (auto started = app.os.downloads->start(url, server, file, report); !started) {
        std::error_code ignored;
        fs::remove(file, ignored);
        return fail(std::move(started).error());
    }
    Json answer = Json::object();
    answer["id"] = id;
    answer["name"] = file.filename().string();
    answer["folder"] = file.parent_path().string();
    answer["path"] = file.string();
    return answer;
}

}  // namespace

void register_download_commands(CommandTable& table) { table.add("download_start", CommandMode::sync, download_start); }

}  // namespace qm
