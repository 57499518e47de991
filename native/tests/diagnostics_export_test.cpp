/*
 * Drives the diagnostics_export command through TestApp with fake system facts and a fake desktop
 * opener, and checks the text file it writes: the redacted report, a fixed separator, then the
 * tail of the old and current log files. ExportFixture wires the fakes into the app's services and
 * points Downloads into the test's own directory, so each run can check both the returned path and
 * what the opener was asked to reveal. Other tests call the free helpers directly: the compact
 * timestamp, the file name built from it and the log tail cut. Failure cases check the answer
 * text, that no file is left and that nothing is revealed.
 */
#include "diag/diagnostics_export.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <regex>

#include "diag/log.h"
#include "fakes/fake_desktop_opener.h"
#include "fakes/fake_diag_sources.h"
#include "fakes/test_app.h"
#include "fakes/test_text.h"

namespace {

namespace fs = std::filesystem;
using qm::Json;
using qm::test::read_text;
using qm::test::repeat;
using qm::test::TestApp;

// Sits between the report and the log tail; it is written even when no log exists, so a report
// without logs ends with it.
constexpr std::string_view SEPARATOR = "\n\n----- log -----\n";

// Creates missing parent folders first; binary mode keeps bytes such as 0xFF and bare line feeds
// exactly as given.
void write_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A report command over fakes, with the Downloads folder inside the test's own directory.
struct ExportFixture {
    // Declared before downloads, which the initializer list computes from t's profile folder;
    // member order makes t ready first.
    TestApp t;
    qm::test::FakeSystemFacts facts;
    qm::test::FakeDesktopOpener opener;
    fs::path downloads;

    explicit ExportFixture(const std::string& name)
        : t(name), downloads(t.states.profile.dir.parent_path() / "Downloads") {
        facts.downloads = downloads;
        // The services keep the addresses of facts and opener, so the fixture must stay where it
        // is while t is used; a copy would still point at the original's members.
        t.services.system = &facts;
        t.services.opener = &opener;
    }
    // Only quillmarch.log and quillmarch.old.log are passed here, the two files the export's
    // output shows it reading.
    fs::path log(const char* name) const { return t.states.diag.logs_dir / name; }
    // Sends the report text as the command's only argument; the answer holds either the written
    // file's path or an error text.
    TestApp::Answer run(std::string_view report) { return t.call("diagnostics_export", Json{{"report", report}}); }
};

TEST(DiagnosticsExport, FileNameUsesTheCompactTimestamp) {
    // The compact form drops the separators and the zone letter and keeps one hyphen between the
    // date part and the time part.
    EXPECT_EQ(qm::compact_timestamp("2026-03-01T09:05:07Z"), "20260301-090507");
    EXPECT_EQ(qm::report_file_name("1999-12-31T23:59:59Z"), "quillmarch-diagnose-19991231-235959.txt");
}

TEST(DiagnosticsExport, LogTailKeepsWholeLines) {
    const std::string line = repeat("x", 99) + "\n";
    // 3000 lines of 100 bytes, more than the tail limit, so a cut must happen.
    const std::string long_log = repeat(line, 3000);  // 300,000 bytes
    const std::string_view tail = qm::cut_log_tail(long_log);
    EXPECT_LT(tail.size(), qm::LOG_TAIL_MAX_BYTES);
    // With 100-byte lines, a tail that keeps only whole lines loses fewer than 100 bytes of the
    // window, hence this lower bound.
    EXPECT_GT(tail.size(), qm::LOG_TAIL_MAX_BYTES - line.size());
    // The log ends with a full line, so a tail whose size is a multiple of 100 must begin at a
    // line start.
    EXPECT_EQ(tail.size() % line.size(), 0u) << "starts at a line start";
    EXPECT_TRUE(std::string_view(long_log).ends_with(tail));

    const std::string limit_exact = repeat("y", qm::LOG_TAIL_MAX_BYTES);
    const std::string one_line = repeat("z", qm::LOG_TAIL_MAX_BYTES + 10);
    // The window's first byte is a line feed: the tail is everything after it.
    const std::string feed_first = "ab\n" + repeat("w", qm::LOG_TAIL_MAX_BYTES - 1);
    // Logs at or under the limit come back whole, and so does a single line longer than the limit.
    // feed_first is limit + 2 bytes, so the window of the last limit bytes begins at index 2, the
    // line feed, and the tail starts at index 3.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {"short log\n", "short log\n"},
        {limit_exact, limit_exact},
        {one_line, one_line},
        {feed_first, std::string_view(feed_first).substr(3)},
    };
    for (const auto& [log, expected] : cases) EXPECT_EQ(qm::cut_log_tail(log), expected) << log.size();
}

TEST(DiagnosticsExport, WritesRedactedReportAndBothLogsAndRevealsTheFile) {
    ExportFixture f("export-content");
    write_file(f.log("quillmarch.old.log"), "old line\n");
    // 0xFF is not valid UTF-8; the expected output shows it as U+FFFD.
    write_file(f.log("quillmarch.log"), "new line \xFF\n");
    // The name must match one of two timestamps taken around the run, as the clock may pass into a
    // new second during it.
    const std::string before = qm::utc_timestamp();
    const auto answer = f.run("Version 0.1.17\nAuthorization: Bearer abc.DEF-123\n\u00e4 done");
    const std::string after = qm::utc_timestamp();

    ASSERT_TRUE(answer.value) << answer.error.value_or("");
    const fs::path file = answer.value->get<std::string>();
    EXPECT_EQ(file.parent_path(), f.downloads);
    EXPECT_TRUE(file.filename() == qm::report_file_name(before) || file.filename() == qm::report_file_name(after))
        << file;
    // The bearer token becomes ***, the non-ASCII character passes unchanged, and the old log
    // comes before the current one.
    EXPECT_EQ(read_text(file), "Version 0.1.17\nAuthorization: Bearer ***\n\u00e4 done" + std::string(SEPARATOR) +
                                   "old line\nnew line \uFFFD\n");
    // A successful export reveals exactly the written file, once.
    EXPECT_EQ(f.opener.revealed, std::vector<fs::path>{file});
}

TEST(DiagnosticsExport, WithoutLogsEndsWithTheSeparator) {
    ExportFixture f("export-no-log");
    const auto first = f.run("report");
    ASSERT_TRUE(first.value) << first.error.value_or("");
    // No log files were written, so the file ends right after the separator.
    EXPECT_EQ(read_text(first.value->get<std::string>()), "report" + std::string(SEPARATOR));
}

TEST(DiagnosticsExport, LongLogsGiveTheTailOfTheOldAndCurrentFileTogether) {
    ExportFixture f("export-long-log");
    const std::string line = repeat("o", 99) + "\n";
    // Old log 2000 × 100 = 200,000 bytes, current log 1000 × 100 = 100,000 bytes: 300,000 bytes
    // together.
    write_file(f.log("quillmarch.old.log"), repeat(line, 2000));
    write_file(f.log("quillmarch.log"), repeat(repeat("n", 99) + "\n", 1000));
    const auto answer = f.run("r");
    ASSERT_TRUE(answer.value) << answer.error.value_or("");
    const std::string content = read_text(answer.value->get<std::string>());
    const std::string tail = content.substr(std::string("r").size() + SEPARATOR.size());
    // 262,144 / 100 leaves 2621 whole lines: 1621 from the old file and all 1000 from the current
    // one, so the tail is cut from both files as one text.
    EXPECT_EQ(tail.size(), 2621 * line.size());  // whole lines of the last 262,144 bytes
    EXPECT_TRUE(tail.starts_with(line));
    EXPECT_TRUE(tail.ends_with(repeat("n", 99) + "\n"));
}

TEST(DiagnosticsExport, ReportSizeLimit) {
    ExportFixture f("export-limit");
    // Short words, so redaction leaves the size as it is.
    const std::string at_limit_report = repeat("aaaaaaa ", qm::REPORT_MAX_BYTES / 8);
    // REPORT_MAX_BYTES / 8 copies of the 8-byte word fill the limit exactly, as the size check at
    // the end confirms; one more byte is refused.
    const auto too_large = f.run(at_limit_report + "a");
    EXPECT_EQ(too_large.error, "too_large");
    // The size check comes before the folder is made, so not even Downloads exists.
    EXPECT_FALSE(fs::exists(f.downloads)) << "nothing is written";
    EXPECT_TRUE(f.opener.revealed.empty());

    const auto at_limit = f.run(at_limit_report);
    ASSERT_TRUE(at_limit.value) << at_limit.error.value_or("");
    // No logs exist here, so the file is the report plus the separator.
    EXPECT_EQ(fs::file_size(at_limit.value->get<std::string>()), qm::REPORT_MAX_BYTES + SEPARATOR.size());
}

TEST(DiagnosticsExport, FallsBackToTheProfileFolderWithoutDownloads) {
    ExportFixture f("export-fallback");
    // With no Downloads folder known, the file lands in the profile folder.
    f.facts.downloads.reset();
    const auto answer = f.run("r");
    ASSERT_TRUE(answer.value) << answer.error.value_or("");
    EXPECT_EQ(fs::path(answer.value->get<std::string>()).parent_path(), f.t.states.profile.dir);

    // With no system facts service at all, the same fallback applies.
    f.t.services.system = nullptr;
    const auto without_facts = f.run("r");
    ASSERT_TRUE(without_facts.value);
    EXPECT_EQ(fs::path(without_facts.value->get<std::string>()).parent_path(), f.t.states.profile.dir);
}

TEST(DiagnosticsExport, FolderFailuresAnswerTheSystemText) {
    ExportFixture f("export-folder-fails");
    // A plain file at the Downloads path makes Downloads/sub impossible to create.
    write_file(f.downloads, "a file where the folder should be");
    f.facts.downloads = f.downloads / "sub";
    const auto answer = f.run("r");
    ASSERT_TRUE(answer.error);
    // The error is the system's message followed by the error number in parentheses.
    EXPECT_TRUE(std::regex_match(*answer.error, std::regex(R"(.+ \(os error \d+\))"))) << *answer.error;
    EXPECT_TRUE(f.opener.revealed.empty());
}

TEST(DiagnosticsExport, NeverWritesThroughALinkOfTheReportsName) {
    ExportFixture f("export-link");
    fs::create_directories(f.downloads);
    const fs::path target = f.downloads / "elsewhere";
    write_file(target, "kept");
    // Links go under the names for the current second, taken twice in case the clock turns; the
    // exists check stops a second create_symlink on the same name, which would throw.
    for (const auto& stamp : {qm::utc_timestamp(), qm::utc_timestamp()})
        if (!fs::exists(f.downloads / qm::report_file_name(stamp)))
            fs::create_symlink(target, f.downloads / qm::report_file_name(stamp));
    const auto answer = f.run("r");
    if (answer.value) {  // the clock passed to a new second: nothing to check
        EXPECT_FALSE(fs::is_symlink(answer.value->get<std::string>()));
    } else {
        // Error 40 is ELOOP on Linux, the text given when a final symbolic link must not be
        // followed; either way the link target must keep its content.
        EXPECT_EQ(answer.error, "Too many levels of symbolic links (os error 40)");
    }
    EXPECT_EQ(read_text(target), "kept");
}

TEST(DiagnosticsExport, TerminalEscapesInTheReportAndOldLogLinesAreReplaced) {
    ExportFixture f("export-escapes");
    // Only the current log exists here; its escape byte is replaced and its tab kept.
    write_file(f.log("quillmarch.log"), "old \x1b[2J line\twith tab\n");
    const auto answer = f.run("title \x1b]0;x\x07\r\nnext\u009B");
    ASSERT_TRUE(answer.value) << answer.error.value_or("");
    // ESC, BEL and the C1 control U+009B become U+FFFD, while carriage return, line feed and tab
    // survive.
    EXPECT_EQ(read_text(answer.value->get<std::string>()),
              "title \uFFFD]0;x\uFFFD\r\nnext\uFFFD" + std::string(SEPARATOR) + "old \uFFFD[2J line\twith tab\n");
}

// A file size limit stands in for a full disk: the write fails part-way, as it would there.
TEST(DiagnosticsExport, AFailedWriteLeavesNoReportBehind) {
    // A limit of 0 fails the first write; a limit of 10 lets part of the report in before the
    // write fails.
    const struct {
        const char* name;
        rlim_t limit;
    } cases[] = {{"nothing written", 0}, {"cut short", 10}};
    for (const auto& c : cases) {
        // Each case gets its own test directory, named after its limit.
        ExportFixture f(std::string("export-full-") + std::to_string(c.limit));
        fs::create_directories(f.downloads);
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Without ignoring SIGXFSZ, going over the limit would kill the process; with it ignored,
        // the write fails with EFBIG instead.
        auto* previous = ::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = c.limit;
        // The lowered limit applies to the whole test process, so it is restored right after the
        // run, before the checks or gtest write any file.
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const auto answer = f.run("a report longer than ten bytes");
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, previous);

        // Error 27 is EFBIG; the system text is carried through to the answer.
        EXPECT_EQ(answer.error, "File too large (os error 27)") << c.name;
        // Neither an empty nor a partly written report may remain.
        EXPECT_TRUE(fs::is_empty(f.downloads)) << c.name;
        EXPECT_TRUE(f.opener.revealed.empty()) << c.name;
    }
}

}  // namespace
