/*
 * Tests the log writer and the two log commands. write_log_line and log_warn append to
 * quillmarch.log under diag.logs_dir, with owner-only permissions, and recreate the folder if it
 * is gone. Once the existing file is 524'288 bytes or more, it is moved to quillmarch.old.log
 * before the next line is written. Concurrent writers must never interleave within a line.
 * log_write answers null even when the line is lost; logs_open creates the folder and hands it to
 * the desktop opener.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>

#include "diag/log.h"
#include "fakes/fake_desktop_opener.h"
#include "fakes/test_app.h"
#include "fakes/test_text.h"

namespace {

using qm::test::read_text;
namespace fs = std::filesystem;
using qm::Json;
using qm::test::TestApp;

// getline drops each '\n', so a file ending in a newline yields no trailing empty entry.
std::vector<std::string> read_lines(const fs::path& path) {
    std::vector<std::string> lines;
    std::istringstream text(read_text(path));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

// Every line must start with a timestamp and one of the three levels; the rest of the line is not
// constrained here.
const std::regex LINE_PREFIX(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ \[(info|warn|error)\] .*)");

// The text after "TIMESTAMP " of each line.
std::vector<std::string> bodies(const fs::path& path) {
    std::vector<std::string> out;
    for (const auto& line : read_lines(path)) {
        EXPECT_TRUE(std::regex_match(line, LINE_PREFIX)) << line;
        // Offset 21 skips the 20-character timestamp and the following space, leaving "[level]
        // text".
        out.push_back(line.substr(21));
    }
    return out;
}

using RecordingOpener = qm::test::FakeDesktopOpener;

TEST(LogWriter, AppendsOwnerOnlyLinesAndRecreatesTheFolder) {
    TestApp t("log-append");
    auto& diag = t.states.diag;
    const auto log = diag.logs_dir / "quillmarch.log";
    qm::write_log_line(diag, "info", "quillmarch 0.1.17 starting");
    // log_warn goes through the app handle and still redacts, so "sig=abc" is stored as "sig=***".
    qm::log_warn(t.app, "cache rejected: sig=abc");
    EXPECT_EQ(bodies(log),
              (std::vector<std::string>{"[info] quillmarch 0.1.17 starting", "[warn] cache rejected: sig=***"}));
    // Only the permission bits are compared, and they must be exactly owner read and write, 0600.
    EXPECT_EQ(fs::status(log).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // Removing the whole folder checks that the next write recreates it and starts a fresh file
    // holding only the new line.
    fs::remove_all(diag.logs_dir);
    qm::write_log_line(diag, "error", "after the folder was deleted");
    EXPECT_EQ(bodies(log), (std::vector<std::string>{"[error] after the folder was deleted"}));
}

TEST(LogWriter, RotatesOnlyPastTheLimit) {
    const struct {
        std::uintmax_t size;
        bool rotated;
    } cases[] = {{0, false}, {524'287, false}, {524'288, true}, {600'000, true}};
    for (const auto& c : cases) {
        TestApp t("log-rotate");
        auto& diag = t.states.diag;
        fs::create_directories(diag.logs_dir);
        const auto log = diag.logs_dir / "quillmarch.log";
        const auto old = diag.logs_dir / "quillmarch.old.log";
        const std::string content(c.size, 'x');
        std::ofstream(log, std::ios::binary) << content;
        std::ofstream(old, std::ios::binary) << "older\n";

        qm::write_log_line(diag, "info", "next");
        if (c.rotated) {
            // On rotation, the old file is replaced by the previous log rather than appended to,
            // and the new log holds just the new line.
            EXPECT_EQ(read_text(old), content) << c.size;
            EXPECT_EQ(bodies(log), (std::vector<std::string>{"[info] next"})) << c.size;
        } else {
            EXPECT_EQ(read_text(old), "older\n") << c.size;
            const std::string now = read_text(log);
            // 33 bytes are the 20-byte timestamp plus the 13 bytes of " [info] next\n", appended
            // directly after the existing content.
            ASSERT_EQ(now.size(), c.size + 33) << c.size;
            EXPECT_EQ(now.substr(0, c.size), content) << c.size;
            EXPECT_TRUE(now.ends_with(" [info] next\n")) << c.size;
        }
    }
}

TEST(LogWriter, ConcurrentWritersNeverMixLines) {
    TestApp t("log-threads");
    auto& diag = t.states.diag;
    // Near the limit, so that the writers also race a rotation.
    fs::create_directories(diag.logs_dir);
    // 524'001 bytes are pre-filled, so the first line of about 430 bytes crosses the limit. The
    // 400 lines together stay far below a second limit's worth, so the run involves a single
    // rotation.
    std::ofstream(diag.logs_dir / "quillmarch.log", std::ios::binary) << std::string(524'000, 'x') << '\n';
    std::string payload;
    for (int i = 0; i < 200; ++i) payload += "p ";
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < 100; ++i) qm::write_log_line(diag, "warn", fmt::format("w{} i{} {}", w, i, payload));
        });
    for (auto& writer : writers) writer.join();
    const auto lines = bodies(diag.logs_dir / "quillmarch.log");
    std::size_t old_lines = read_lines(diag.logs_dir / "quillmarch.old.log").size();
    // The extra 1 is the pre-filled line of x's, which ends up in the old file together with any
    // lines written before the rotation.
    EXPECT_EQ(lines.size() + old_lines, 400u + 1u);
    // Only lines in the current file are checked against the pattern, since the old file also
    // holds the x line.
    for (const auto& body : lines)
        EXPECT_TRUE(std::regex_match(body, std::regex(R"(\[warn\] w\d i\d+ (p ){200})"))) << body;
}

TEST(LogCommands, LogWriteAlwaysAnswersNull) {
    TestApp t("log-write");
    // The case-mismatched level becomes info, "key=" is masked, and the CRLF becomes a single " ⏎
    // ".
    auto answer = t.call("log_write", Json{{"level", "Warn"}, {"message", "key=abc\r\nnext"}});
    EXPECT_EQ(answer.value, Json(nullptr));
    EXPECT_EQ(bodies(t.states.diag.logs_dir / "quillmarch.log"),
              (std::vector<std::string>{"[info] key=*** \u23CE next"}));

    // An unusable folder loses the line without a word to the page.
    t.states.diag.logs_dir = t.states.shell.data_dir / "settings.json" / "logs";
    // Making settings.json a plain file means the logs folder beneath it can never be created.
    std::ofstream(t.states.shell.data_dir / "settings.json") << "{}";
    answer = t.call("log_write", Json{{"level", "error"}, {"message", "lost"}});
    EXPECT_EQ(answer.value, Json(nullptr));
    EXPECT_FALSE(answer.error);

    // A missing message is the one case here that answers with an error, and the test pins its
    // exact text.
    answer = t.call("log_write", Json{{"level", "info"}});
    EXPECT_EQ(answer.error,
              "invalid args `message` for command `log_write`: command log_write missing required key message");
}

TEST(LogCommands, LogsOpenCreatesTheFolderAndOpensIt) {
    TestApp t("logs-open");
    RecordingOpener opener;
    t.services.opener = &opener;
    auto answer = t.call("logs_open");
    EXPECT_EQ(answer.value, Json(nullptr));
    EXPECT_TRUE(fs::is_directory(t.states.diag.logs_dir));
    // The folder is created first and then passed to the opener as a folder; no URL is opened.
    EXPECT_EQ(opener.folders, std::vector<fs::path>{t.states.diag.logs_dir});
    EXPECT_TRUE(opener.urls.empty());
    // A desktop with no file manager to show it: said so, not answered as done.
    opener.file_manager = false;
    EXPECT_EQ(t.call("logs_open").error, "no_file_manager");
    opener.file_manager = true;

    // Without an opener, the command still creates the folder and answers null.
    t.services.opener = nullptr;
    EXPECT_EQ(t.call("logs_open").value, Json(nullptr));

    std::ofstream(t.states.shell.data_dir / "blocker") << "x";
    // With a file in the way, creating the folder fails and the OS error text is returned as the
    // answer.
    t.states.diag.logs_dir = t.states.shell.data_dir / "blocker" / "logs";
    t.services.opener = &opener;
    answer = t.call("logs_open");
    EXPECT_EQ(answer.error, "Not a directory (os error 20)");
    // The opener saw two folder requests over the four calls; the call made with no opener had
    // none to record.
    EXPECT_EQ(opener.folders.size(), 2u);
}

}  // namespace
