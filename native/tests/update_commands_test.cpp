/*
 * Tests the update commands update_check, update_download, update_install and update_discard, plus
 * the start-up handling of a pending update. They run through a TestApp with a fake HTTP client, a
 * fake installer and recorded events. The UpdateFlow fixture makes signing keys, sets one as the
 * app's updater key, publishes releases as a manifest plus an installer route, and collects logged
 * warnings. Calls build on each other: check stores an offer, download verifies it and writes
 * setup.exe and pending.json into the profile's update folder, and install runs a cached or
 * freshly downloaded installer. StartUp writes that folder directly and runs settle_waiting_update
 * over it.
 */
#include "update/update_commands.h"

#include <gtest/gtest.h>

#include "fakes/fake_update_services.h"
#include "fakes/test_app.h"
#include "fakes/update_signing.h"
#include "update/release_manifest.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// The address given to the commands, and the manifest address the tests expect for it, as the
// start-up offline log shows.
constexpr const char* server = "https://chat.example.org/app/";
constexpr const char* endpoint = "https://chat.example.org/updates/latest.json";

// Each version gets its own address and distinct bytes, so a test can tell which release was
// downloaded or run.
std::string installer_url(const std::string& version) { return "https://cdn.example.org/quillmarch-" + version; }
std::string installer_for(const std::string& version) { return "#!/bin/sh\n# installer " + version + "\nexit 0\n"; }

// Empty strings and an empty size mean "derive it" in publish, so a case sets only what it
// changes. manifest_hold delays the manifest's answer until it is made ready.
struct Release {
    std::string version = "0.1.18";
    std::string installer;              // default: installer_for(version)
    std::string signed_bytes;           // default: the installer
    std::string trusted_comment;        // default: "timestamp:1 version:" + version
    std::optional<std::uint64_t> size;  // default: the installer's size
    bool other_key = false;
    std::shared_future<void> manifest_hold;  // a slow server
};

// Warnings are collected under a mutex; logged() copies them under the same lock.
struct UpdateFlow : ::testing::Test {
    test::FakeHttpClient http;
    test::FakeInstaller installer;
    test::RecordedEvents events;
    test::TestApp t{"update-flow"};
    fs::path keys = test::fresh_dir("update-flow-keys");
    test::TestSigner signer{keys / "deployer"};
    test::TestSigner stranger{keys / "stranger"};
    std::mutex warnings_mutex;
    std::vector<std::string> warnings;
    // Where download stores setup.exe and pending.json. Refused downloads and discard are expected
    // to leave it absent.
    fs::path folder = t.states.profile.dir / "update";

    // ASSERT here stops the test when key generation fails, before anything is signed.
    void SetUp() override {
        ASSERT_TRUE(signer.ok() && stranger.ok()) << "minisign could not make keys";
        t.services.http = &http;
        t.services.installer = &installer;
        t.services.events = &events;
        t.app.updater.pubkey = signer.pubkey();
        // A fresh table holding only the update commands, whose logger appends to warnings.
        t.table = CommandTable();
        register_update_commands(t.table, [this](App&, std::string_view text) {
            std::lock_guard lock(warnings_mutex);
            warnings.emplace_back(text);
        });
    }

    // Publishes a release: the manifest at the endpoint, the installer at its own address.
    std::string publish(Release r, test::FakeRoute download = {}) {
        // Defaults: an installer text naming the version, a signature over exactly those bytes,
        // and a trusted comment naming the version. Setting any one differently makes verification
        // fail in its own way.
        if (r.installer.empty()) r.installer = installer_for(r.version);
        if (r.signed_bytes.empty()) r.signed_bytes = r.installer;
        if (r.trusted_comment.empty()) r.trusted_comment = "timestamp:1 version:" + r.version;
        // other_key signs with stranger, whose key is not the app's updater key.
        std::string signature = (r.other_key ? stranger : signer).sign(r.signed_bytes, r.trusted_comment);
        Json entry = {
            {"url", installer_url(r.version)}, {"signature", signature}, {"size", r.size.value_or(r.installer.size())}};
        Json manifest = {{"version", r.version},
                         {"notes", "Release " + r.version},
                         {"pub_date", "2025-03-01T09:05:00Z"},
                         {"platforms", {{std::string(platform_key()), entry}}}};
        // Each publish replaces the manifest route, so the latest publish is what the next check
        // sees.
        http.route(endpoint, {.body = manifest.dump(), .hold = r.manifest_hold});
        // The caller's download options (piece size, status, progress hook, length announcement)
        // are kept, and only the body is filled in.
        download.body = r.installer;
        http.route(installer_url(r.version), download);
        return r.installer;
    }

    test::TestApp::Answer check() { return t.call("update_check", Json{{"server", server}}); }
    test::TestApp::Answer download() { return t.call("update_download", Json{{"server", server}}); }
    test::TestApp::Answer install() { return t.call("update_install"); }

    // Counts requests made to exactly this address since the last clear_requests.
    std::size_t requests_for(const std::string& url) {
        auto all = http.requests();
        return std::size_t(std::count(all.begin(), all.end(), url));
    }

    // Runs recheck_pending_update with a promise-backed report and blocks on its future. cancelled
    // presets the shared flag, and nullopt means there is nothing to report.
    std::optional<std::string> recheck(const Cached& cached, bool cancelled = false) {
        RecheckReport report;
        auto answer = report.get_future();
        recheck_pending_update(cached, t.app, std::move(report), std::make_shared<std::atomic<bool>>(cancelled));
        return answer.get();
    }

    std::vector<std::string> logged() {
        std::lock_guard lock(warnings_mutex);
        return warnings;
    }
};

// An answer without error reads "(answered)", so an unexpected success fails a string comparison
// with a readable value.
std::string error_of(const test::TestApp::Answer& answer) { return answer.error.value_or("(answered)"); }

// The running version is 0.1.17, which the StartUp "same version" record shows. Versions compare
// by semantic order: 0.1.9 is lower, build metadata does not raise 0.1.17, a 0.1.17 prerelease is
// lower, and a 0.2.0 prerelease is higher.
TEST_F(UpdateFlow, OffersOnlyAHigherVersion) {
    const std::pair<const char*, bool> cases[] = {
        {"0.1.17", false},      {"0.1.16", false}, {"0.1.9", false},     {"0.1.17+build.2", false},
        {"0.1.17-rc.1", false}, {"0.1.18", true},  {"0.2.0-rc.1", true}, {"1.0.0", true},
    };
    for (auto [version, offered] : cases) {
        publish({.version = version});
        // A higher check first, so a later "no update" visibly empties what was offered.
        auto answer = check();
        ASSERT_FALSE(answer.error) << version << ": " << *answer.error;
        if (offered) {
            // pub_date is answered under key date, reformatted into the shape shown.
            EXPECT_EQ(answer.value->dump(), Json({{"version", version},
                                                  {"notes", std::string("Release ") + version},
                                                  {"date", "2025-03-01 9:05:00.0 +00:00:00"}})
                                                .dump())
                << version;
        } else {
            EXPECT_EQ(*answer.value, nullptr) << version;
            // A check that finds no newer release clears the earlier offer, so download then says
            // no_update.
            EXPECT_EQ(error_of(download()), "no_update") << version;
        }
    }
}

// Check answers even with a made-up signature and size, so nothing is verified until download or
// install. Missing notes and pub_date answer null.
TEST_F(UpdateFlow, ManifestWithoutNotesOrDateGivesNulls) {
    Json entry = {{"url", installer_url("0.1.18")}, {"signature", "c2ln"}, {"size", 3}};
    http.route(endpoint,
               {.body = Json({{"version", "0.1.18"}, {"platforms", {{std::string(platform_key()), entry}}}}).dump()});
    auto answer = check();
    ASSERT_TRUE(answer.value);
    EXPECT_EQ(answer.value->dump(), R"({"version":"0.1.18","notes":null,"date":null})");
}

// Plain http is refused even for localhost and loopback, and an unparsable address gives
// bad_server; neither sends a request. A failed request, a non-success status or an invalid
// manifest each report an error, and the earlier offer survives them.
TEST_F(UpdateFlow, CheckRefusalsLeaveTheOfferAlone) {
    publish({.version = "0.1.18"});
    ASSERT_TRUE(check().value);
    http.clear_requests();
    const std::pair<const char*, const char*> refused[] = {
        {"http://chat.example.org", "insecure_server"},
        {"http://localhost:1420", "insecure_server"},
        {"http://127.0.0.1", "insecure_server"},
        {"no url", "bad_server"},
    };
    for (auto [address, error] : refused)
        EXPECT_EQ(error_of(t.call("update_check", Json{{"server", address}})), error) << address;
    EXPECT_TRUE(http.requests().empty());
    EXPECT_EQ(error_of(t.call("update_check", Json::object())),
              "invalid args `server` for command `update_check`: command update_check missing required key server");

    // The fake's error text is passed on verbatim.
    http.route(endpoint, {.error = "request to x failed: Could not connect to server"});
    EXPECT_EQ(error_of(check()), "request to x failed: Could not connect to server");
    http.route(endpoint, {.status = 503});
    EXPECT_EQ(error_of(check()), "Release manifest request failed with status: 503 Service Unavailable");
    http.route(endpoint, {.body = "{}"});
    EXPECT_EQ(error_of(check()), "invalid release manifest: `version`: missing field `version`");
    // The earlier offer is still there.
    publish({.version = "0.1.18"});
    EXPECT_FALSE(download().error);
}

// Download before any check gives no_update. pending.json records the version and the server it
// came from, and download emits no progress events.
TEST_F(UpdateFlow, DownloadStoresTheVerifiedInstallerOnce) {
    EXPECT_EQ(error_of(download()), "no_update");
    std::string bytes = publish({.version = "0.1.18"});
    ASSERT_TRUE(check().value);
    auto answer = download();
    ASSERT_FALSE(answer.error) << *answer.error;
    EXPECT_EQ(*answer.value, nullptr);
    EXPECT_EQ(test::read_file_text(folder / "setup.exe"), bytes);
    EXPECT_EQ(test::read_file_text(folder / "pending.json"),
              R"({"version":"0.1.18","server":"https://chat.example.org/app/"})");
    EXPECT_TRUE(events.events().empty());

    // Downloaded already: no request at all.
    EXPECT_FALSE(download().error);
    // A second download with setup.exe present sends no request; removing the file by hand makes
    // the next one fetch again.
    EXPECT_EQ(requests_for(installer_url("0.1.18")), 1u);
    // Unless the installer was deleted by hand.
    fs::remove(folder / "setup.exe");
    EXPECT_FALSE(download().error);
    EXPECT_EQ(requests_for(installer_url("0.1.18")), 2u);
    EXPECT_EQ(test::read_file_text(folder / "setup.exe"), bytes);
}

// The bytes of the download's temporary files in the profile's folder (none once it ended).
std::vector<std::uintmax_t> temporary_sizes(const fs::path& dir) {
    // Lists only .tmp files directly in dir, not inside the update folder.
    std::vector<std::uintmax_t> sizes;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".tmp") sizes.push_back(entry.file_size());
    return sizes;
}

// after_piece runs after each 8-byte piece is sent. At every call there is exactly one .tmp file
// holding exactly the bytes sent so far, so the installer is written as it arrives and the
// temporary is gone afterwards.
TEST_F(UpdateFlow, TheInstallerReachesTheDiskWhileItArrives) {
    const fs::path profile = t.states.profile.dir;
    std::vector<std::pair<std::size_t, std::vector<std::uintmax_t>>> seen;
    auto watch = [&](std::size_t sent) { seen.emplace_back(sent, temporary_sizes(profile)); };
    std::string bytes = publish({.version = "0.1.18"}, {.piece = 8, .after_piece = watch});
    ASSERT_TRUE(check().value);
    ASSERT_FALSE(download().error);
    ASSERT_FALSE(seen.empty());
    for (const auto& [sent, sizes] : seen) EXPECT_EQ(sizes, std::vector<std::uintmax_t>{sent}) << sent;
    EXPECT_TRUE(temporary_sizes(profile).empty());
    EXPECT_EQ(test::read_file_text(folder / "setup.exe"), bytes);

    // The same on the install path, whose file is gone once the installer started.
    seen.clear();
    // With the folder gone, install has nothing cached and downloads, using the same 8-byte route
    // and the same watch.
    fs::remove_all(folder);
    ASSERT_FALSE(install().error);
    ASSERT_FALSE(seen.empty());
    for (const auto& [sent, sizes] : seen) EXPECT_EQ(sizes, std::vector<std::uintmax_t>{sent}) << sent;
    EXPECT_TRUE(temporary_sizes(profile).empty());
    ASSERT_EQ(installer.starts().size(), 1u);
    EXPECT_EQ(installer.starts()[0].bytes, bytes);
}

// A newer download replaces the whole folder, so a stray file from the older one disappears.
TEST_F(UpdateFlow, ANewerDownloadReplacesTheFolder) {
    publish({.version = "0.1.18"});
    ASSERT_TRUE(check().value);
    ASSERT_FALSE(download().error);
    test::write_file_text(folder / "stray", "left by the older download");
    std::string newer = publish({.version = "0.1.19"});
    ASSERT_TRUE(check().value);
    ASSERT_FALSE(download().error);
    EXPECT_FALSE(fs::exists(folder / "stray"));
    EXPECT_EQ(read_pending_update(folder)->version, "0.1.19");
    EXPECT_EQ(test::read_file_text(folder / "setup.exe"), newer);
}

// Wrong bytes, a foreign key, a version mismatch, a missing version, too many bytes and too few
// bytes are each refused. In every case no folder or .tmp file remains. The too-large case is cut
// off at the announced size.
TEST_F(UpdateFlow, RefusedDownloadsLeaveNoFolder) {
    const std::string good = installer_for("0.1.18");
    std::string cut = good.substr(0, good.size() - 3);
    const std::pair<Release, std::string> cases[] = {
        {{.signed_bytes = good + "x"}, "the update's signature does not match"},
        {{.other_key = true}, "the update was signed with another key"},
        {{.trusted_comment = "timestamp:1 version:0.1.16"}, "the update's signature is for version 0.1.16, not 0.1.18"},
        {{.trusted_comment = "timestamp:1 file:setup"}, "the update's signature does not state its version"},
        // The server sends more than the manifest announces: cut off at the announced size.
        {{.size = good.size() - 1},
         "request to " + installer_url("0.1.18") + " failed: the response is larger than " +
             std::to_string(good.size() - 1) + " bytes"},
        {{.installer = cut, .signed_bytes = good, .size = good.size()},
         "the installer is " + std::to_string(cut.size()) + " bytes, the release manifest announces " +
             std::to_string(good.size())},
    };
    for (const auto& [release, error] : cases) {
        publish(release);
        ASSERT_TRUE(check().value);
        fs::create_directories(folder);  // an older folder: removed before the download starts
        EXPECT_EQ(error_of(download()), error);
        EXPECT_FALSE(fs::exists(folder)) << error;
        EXPECT_TRUE(temporary_sizes(t.states.profile.dir).empty()) << error;
    }
    // A 404 on the installer is reported with its status text and also leaves no folder.
    publish({}, {.status = 404});
    ASSERT_TRUE(check().value);
    EXPECT_EQ(error_of(download()), "Download request failed with status: 404 Not Found");
    EXPECT_FALSE(fs::exists(folder));
}

// Install with a verified cached installer starts it with --passive, sends no request and emits no
// events. The started installer is counted as ended once, and afterwards no update is pending.
TEST_F(UpdateFlow, InstallRunsTheCachedInstallerWithoutDownloading) {
    EXPECT_EQ(error_of(install()), "no_update");
    std::string bytes = publish({.version = "0.1.18"});
    ASSERT_TRUE(check().value);
    ASSERT_FALSE(download().error);
    http.clear_requests();
    EXPECT_FALSE(install().error);
    ASSERT_EQ(installer.starts().size(), 1u);
    EXPECT_EQ(installer.starts()[0].bytes, bytes);
    EXPECT_EQ(installer.starts()[0].args, std::vector<std::string>{"--passive"});
    EXPECT_EQ(installer.ends(), 1);
    EXPECT_TRUE(http.requests().empty());
    EXPECT_TRUE(events.events().empty());
    EXPECT_EQ(error_of(install()), "no_update");
}

// setup.exe changed on disk fails verification at install. The warning is logged, the folder
// removed, and a fresh download runs instead.
TEST_F(UpdateFlow, ARejectedCachedInstallerIsLoggedRemovedAndDownloadedAgain) {
    std::string good = publish({.version = "0.1.18"}, {.piece = 16});
    ASSERT_TRUE(check().value);
    ASSERT_FALSE(download().error);
    test::write_file_text(folder / "setup.exe", good + "tampered on disk");
    EXPECT_FALSE(install().error);
    EXPECT_EQ(logged(), std::vector<std::string>{"cached update rejected: the update's signature does not match"});
    EXPECT_FALSE(fs::exists(folder));
    // Only the downloaded, verified bytes ran.
    ASSERT_EQ(installer.starts().size(), 1u);
    EXPECT_EQ(installer.starts()[0].bytes, good);
    // One event per piece, in order, none before the first or after the last.
    std::vector<Json> want;
    // With 16-byte pieces done goes 16, 32, … and the last is capped at the size. The 36-byte
    // 0.1.18 installer gives 16, 32, 36, and the loop stops at 52.
    for (std::size_t done = 16; done < good.size() + 16; done += 16)
        want.push_back(Json({{"done", std::min(done, good.size())}, {"total", good.size()}}));
    auto got = events.events();
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, "update-progress");
        EXPECT_EQ(got[i].second.dump(), want[i].dump());
    }
}

// When the offer differs from the cached version, install downloads and runs the offered installer
// and keeps the cached 0.1.18. Without an announced length every total is null, and the last done
// is the full size.
TEST_F(UpdateFlow, InstallOfAnotherVersionLeavesTheCacheAndReportsUnknownLength) {
    publish({.version = "0.1.18"});
    ASSERT_TRUE(check().value);
    ASSERT_FALSE(download().error);
    std::string newer = publish({.version = "0.1.19"}, {.announce_length = false});
    ASSERT_TRUE(check().value);
    EXPECT_FALSE(install().error);
    EXPECT_EQ(read_pending_update(folder)->version, "0.1.18");
    ASSERT_EQ(installer.starts().size(), 1u);
    EXPECT_EQ(installer.starts()[0].bytes, newer);
    ASSERT_FALSE(events.events().empty());
    for (const auto& [name, payload] : events.events()) EXPECT_EQ(payload["total"], nullptr);
    EXPECT_EQ(events.events().back().second["done"], newer.size());
}

// A failed download during install clears the offer, so the next install says no_update.
TEST_F(UpdateFlow, AFailedInstallLeavesNoOffer) {
    publish({.version = "0.1.18"}, {.status = 500});
    ASSERT_TRUE(check().value);
    EXPECT_EQ(error_of(install()), "Download request failed with status: 500 Internal Server Error");
    EXPECT_EQ(error_of(install()), "no_update");

    // A start failure is returned as it is: the installer is not counted as ended, and nothing is
    // logged.
    publish({.version = "0.1.18"});
    ASSERT_TRUE(check().value);
    installer.start_error = "cannot start the installer: Exec format error (os error 8)";
    EXPECT_EQ(error_of(install()), "cannot start the installer: Exec format error (os error 8)");
    EXPECT_EQ(installer.ends(), 0);
    EXPECT_TRUE(logged().empty());
}

// Discard with nothing pending still answers null. It removes the folder but keeps the offer.
TEST_F(UpdateFlow, DiscardRemovesTheFolder) {
    EXPECT_EQ(*t.call("update_discard").value, nullptr);
    publish({.version = "0.1.18"});
    ASSERT_TRUE(check().value);
    ASSERT_FALSE(download().error);
    EXPECT_EQ(*t.call("update_discard").value, nullptr);
    EXPECT_FALSE(fs::exists(folder));
    // The offer itself stays.
    EXPECT_FALSE(download().error);
}

// Start-up: the folder as setup finds it.
struct StartUp : UpdateFlow {
    // Writes the folder the way a finished download would, through store_update, with the given
    // server recorded.
    void cache(const std::string& version, const std::string& installer_bytes, const std::string& from = server) {
        auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(installer_bytes.data()), installer_bytes.size());
        ASSERT_TRUE(store_update(folder, bytes, Cached{version, from}));
    }
    // Waits at most wait for the start-up re-check, five seconds unless given.
    void settle(std::chrono::milliseconds wait = std::chrono::seconds(5)) {
        settle_waiting_update(
            t.app, [this](std::string_view text) { warnings.emplace_back(text); }, wait);
    }
};

// With no folder, settle does nothing. A folder with no record, an unreadable record, or the
// running 0.1.17 is removed silently, with no request.
TEST_F(StartUp, RemovesFoldersWithoutARecordOrWithTheRunningVersion) {
    settle();  // no folder at all
    const std::pair<const char*, std::optional<std::string>> records[] = {
        {"missing", std::nullopt},
        {"unreadable", "{\"version\": \"0.1.18\""},
        {"same version", R"({"version":"0.1.17","server":"https://chat.example.org"})"},
    };
    for (const auto& [name, record] : records) {
        fs::create_directories(folder);
        test::write_file_text(folder / "setup.exe", "old");
        if (record) test::write_file_text(folder / "pending.json", *record);
        settle();
        EXPECT_FALSE(fs::exists(folder)) << name;
    }
    EXPECT_TRUE(logged().empty());
    EXPECT_TRUE(http.requests().empty());
}

TEST_F(StartUp, AnotherVersionIsAskedForAgain) {
    // Offline: the folder stays for the next start.
    cache("0.1.18", installer_for("0.1.18"));
    settle();
    EXPECT_EQ(logged(), std::vector<std::string>{"update at start: offline, update stays pending: request to " +
                                                 std::string(endpoint) + " failed: Could not connect to server"});
    EXPECT_TRUE(fs::exists(folder / "setup.exe"));

    // The server now offers a newer release: the cache is outdated, nothing is logged.
    warnings.clear();
    // With 0.1.19 offered, the cached 0.1.18 is outdated and its folder is removed without a
    // warning.
    publish({.version = "0.1.19"});
    settle();
    EXPECT_TRUE(logged().empty());
    EXPECT_FALSE(fs::exists(folder));

    // Still the offered release: its cached installer runs.
    std::string bytes = publish({.version = "0.1.18"});
    // The cached bytes equal the published ones, so verification passes and no installer download
    // is made.
    cache("0.1.18", bytes);
    settle();
    EXPECT_TRUE(logged().empty());
    ASSERT_EQ(installer.starts().size(), 1u);
    EXPECT_EQ(installer.starts()[0].bytes, bytes);
    EXPECT_EQ(installer.ends(), 1);
    EXPECT_EQ(requests_for(installer_url("0.1.18")), 0u);
}

// recheck reports a refused server address and leaves the folder. A failed verification removes
// it, cancellation installs nothing and keeps it, and a missing setup.exe reports the OS error and
// keeps pending.json.
TEST_F(StartUp, ReportsOfTheRecheck) {
    std::string bytes = publish({.version = "0.1.18"});
    cache("0.1.18", bytes, "http://chat.example.org");
    EXPECT_EQ(recheck({"0.1.18", "http://chat.example.org"}), "insecure_server");
    EXPECT_EQ(recheck({"0.1.18", "nonsense"}), "bad_server");
    EXPECT_TRUE(fs::exists(folder));

    // A cached installer that no longer verifies is thrown away.
    cache("0.1.18", bytes + "changed");
    EXPECT_EQ(recheck({"0.1.18", server}), "cached update rejected: the update's signature does not match");
    EXPECT_FALSE(fs::exists(folder));

    // Cancelled (setup stopped waiting): nothing is installed and the folder stays.
    cache("0.1.18", bytes);
    EXPECT_EQ(recheck({"0.1.18", server}, true), std::nullopt);
    EXPECT_TRUE(fs::exists(folder / "setup.exe"));
    EXPECT_TRUE(installer.starts().empty());

    // The installer cannot be read: its error is reported and the folder stays.
    fs::remove(folder / "setup.exe");
    EXPECT_EQ(recheck({"0.1.18", server}), "No such file or directory (os error 2)");
    EXPECT_TRUE(fs::exists(folder / "pending.json"));
}

// pending.json already names 0.1.19 when the 0.1.18 re-check answers, so the recheck reports
// nothing and keeps it.
TEST_F(StartUp, ALateRecheckKeepsANewerDownload) {
    publish({.version = "0.1.20"});
    // The page downloaded 0.1.19 while the start-up re-check of 0.1.18 was still asking.
    cache("0.1.19", installer_for("0.1.19"));
    EXPECT_EQ(recheck({"0.1.18", server}), std::nullopt);
    EXPECT_EQ(read_pending_update(folder)->version, "0.1.19");
}

// The manifest answer is held, so a 50 ms wait runs out and the update stays pending. release is
// set at the end so the held request can finish.
TEST_F(StartUp, NoAnswerInTimeKeepsTheUpdatePending) {
    std::promise<void> release;
    std::string bytes = publish({.version = "0.1.18", .manifest_hold = release.get_future().share()});
    cache("0.1.18", bytes);
    settle(std::chrono::milliseconds(50));
    EXPECT_EQ(logged(), std::vector<std::string>{"update at start: no answer in time, update stays pending"});
    release.set_value();
}

}  // namespace
}  // namespace qm
