/*
 * Drives download_start through TestApp with a fake downloader, event sink, opener and system
 * facts, checking where the file is reserved, what the answer reports and which download-progress
 * events follow. FakeDownloader keeps each start's report callback, so a test plays the
 * downloader's part by calling it with running, finished or failed reports; the command turns
 * these into events and removes the reserved file after a failure. Origin checks and a refusing
 * downloader must leave no started download and no file.
 */
#include "shell/download_commands.h"

#include <gtest/gtest.h>

#include "fakes/fake_desktop_opener.h"
#include "fakes/fake_diag_sources.h"
#include "fakes/fake_event_sink.h"
#include "fakes/test_app.h"
#include "os/downloader.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using Phase = os::DownloadReport::Phase;

// Remembers each started download and lets the test report for it.
class FakeDownloader : public os::Downloader {
public:
    // One recorded start; report is the callback the command passed, kept so the test can call it
    // later.
    struct Started {
        std::string url, server;
        fs::path target;
        std::function<void(const os::DownloadReport&)> report;
    };
    Status start(const std::string& url, const std::string& server, const fs::path& target,
                 std::function<void(const os::DownloadReport&)> report) override {
        // A set refuse makes the start fail with that text and records nothing.
        if (refuse) return fail(*refuse);
        started.push_back({url, server, target, std::move(report)});
        return {};
    }
    std::vector<Started> started;
    std::optional<std::string> refuse;
};

struct Downloads : ::testing::Test {
    test::TestApp t{"downloads"};
    FakeDownloader downloader;
    test::FakeEventSink events;
    test::FakeDesktopOpener opener;
    test::FakeSystemFacts system;
    // The test does not create Downloads itself; the command has to make it.
    fs::path folder = test::fresh_dir("downloads-folder") / "Downloads";

    // Wires all four fakes into the services before each test; the fixture owns them, so the
    // pointers stay valid for the whole test.
    void SetUp() override {
        system.downloads = folder;
        t.services.downloads = &downloader;
        t.services.events = &events;
        t.services.opener = &opener;
        t.services.system = &system;
    }
    test::TestApp::Answer start(const std::string& url, const std::string& name) {
        // The server is fixed, and only URLs on its origin are accepted.
        return t.call("download_start", Json{{"server", "http://127.0.0.1:8787"}, {"url", url}, {"name", name}});
    }
};

TEST_F(Downloads, SavesUnderASafeUniqueNameAndReportsWhere) {
    // The path parts of "../../x" are dropped, leaving x; the second x is numbered because the
    // first reservation already exists.
    auto first = start("http://127.0.0.1:8787/files/1/k/x", "../../x");
    ASSERT_FALSE(first.error) << *first.error;
    auto second = start("http://127.0.0.1:8787/files/2/k/x", "x");
    ASSERT_FALSE(second.error) << *second.error;
    EXPECT_EQ((*first.value)["name"], "x");
    EXPECT_EQ((*second.value)["name"], "x (1)");
    EXPECT_EQ((*second.value)["folder"], folder.string());
    EXPECT_EQ((*second.value)["path"], (folder / "x (1)").string());
    ASSERT_EQ(downloader.started.size(), 2u);
    EXPECT_EQ(downloader.started[0].target, folder / "x");
    EXPECT_EQ(downloader.started[1].target, folder / "x (1)");
    EXPECT_EQ(downloader.started[0].server, "http://127.0.0.1:8787");

    const auto id = (*first.value)["id"];
    // Reports go straight through the stored callbacks, as the downloader would send them during a
    // transfer.
    downloader.started[0].report({.phase = Phase::running, .done = 5, .total = 10});
    downloader.started[0].report({.phase = Phase::finished, .done = 10, .total = 10});
    // A failed report carries no total, so the event's total is null.
    downloader.started[1].report({.phase = Phase::failed, .done = 3, .error = "NETWORK_FAILED"});
    // Waits until three download-progress events have arrived.
    auto got = events.wait_for("download-progress", 3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].dump(), Json({{"id", id}, {"state", "running"}, {"done", 5}, {"total", 10}}).dump());
    // The finished phase is reported as state done.
    EXPECT_EQ(got[1]["state"], "done");
    EXPECT_EQ(got[2]["state"], "failed");
    EXPECT_EQ(got[2]["total"], nullptr);
    // The page offers to show the file; no file manager opens unasked.
    EXPECT_TRUE(opener.revealed.empty());
    // A failed download leaves no empty file behind.
    EXPECT_TRUE(fs::exists(folder / "x"));
    EXPECT_FALSE(fs::exists(folder / "x (1)"));
}

TEST_F(Downloads, OtherOriginsAndRefusedStartsLeaveNothing) {
    for (const char* url : {"http://127.0.0.1:9999/files/1", "https://127.0.0.1:8787/f", "file:///etc/passwd"})
        EXPECT_EQ(start(url, "a.txt").error, std::optional<std::string>("download_denied")) << url;
    // Here the origin passes and the downloader refuses; the file reserved for it must still be
    // gone.
    downloader.refuse = "download_denied";
    EXPECT_EQ(start("http://127.0.0.1:8787/files/1", "a.txt").error, std::optional<std::string>("download_denied"));
    EXPECT_TRUE(downloader.started.empty());
    // Either the folder was never made or it holds nothing.
    EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder));
}

TEST_F(Downloads, WithoutADownloadsFolderTheProfileFolderTakesTheFile) {
    // With no known Downloads folder, the target falls back to the profile folder.
    system.downloads.reset();
    ASSERT_FALSE(start("http://127.0.0.1:8787/files/1/k/a.txt", "a.txt").error);
    EXPECT_EQ(downloader.started.at(0).target, t.states.profile.dir / "a.txt");
}

}  // namespace
}  // namespace qm
