// The updater against a real HTTPS server on 127.0.0.1 with a certificate from a test CA, and the
// installer host running an installer from memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "fakes/fake_update_services.h"
#include "fakes/test_app.h"
#include "fakes/update_signing.h"
#include "lib/blake2b.h"
#include "linux/https_test_server.h"
#include "os/linux/curl_http_client.h"
#include "os/linux/linux_installer_host.h"
#include "update/release_manifest.h"
#include "update/update_commands.h"
#include "update/updater.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// Members are built in declaration order, so the certificates are made in dir before the server
// and the client receive paths inside it. A member initializer cannot use ASSERT, so the
// certificate result is kept and checked in SetUp.
struct HttpsUpdate : ::testing::Test {
    fs::path dir = test::fresh_dir("https-update");
    bool certificates = test::make_test_certificates(dir);
    test::TestServer server{dir, fs::path(__FILE__).parent_path() / "update_test_server.mjs"};
    // Trusts the test CA from ca.pem in addition to whatever the client trusts by default, unlike
    // the client made in OnlyVerifiedHttpsIsSpoken.
    os::CurlHttpClient client{"Quillmarch/0.1.17", dir / "ca.pem"};
    test::FakeInstaller installer;
    test::RecordedEvents events;
    test::TestApp t{"https-update-app"};
    test::TestSigner signer{dir / "keys"};
    // The updater keeps the downloaded setup.exe and pending.json in this folder, and later tests
    // check for them there.
    fs::path folder = t.states.profile.dir / "update";
    // 1000 bytes of 'q' plus the 16-character tag gives 1016 bytes, the size every progress and
    // length check below expects.
    std::string bytes = std::string(1000, 'q') + "installer 0.1.18";

    // Each ASSERT stops the test before any updater call if the environment is broken. The fixture
    // then wires in the real HTTPS client with a fake installer and recorded events. It installs
    // the signer's public key and writes the bytes the server serves.
    void SetUp() override {
        ASSERT_TRUE(certificates) << "openssl could not make the test certificates";
        ASSERT_GT(server.port(), 0) << "the test server did not start";
        ASSERT_TRUE(signer.ok());
        t.services.http = &client;
        t.services.installer = &installer;
        t.services.events = &events;
        t.app.updater.pubkey = signer.pubkey();
        test::write_file_text(dir / "setup-0.1.18", bytes);
    }

    // The manifest for `version` and the installer route with `download` options.
    void publish(const std::string& version, Json download = Json::object()) {
        // The signature covers the bytes together with "timestamp:1 version:" and the version, so
        // an entry signed for one version does not verify for another. The size also caps how much
        // the download may read.
        Json entry = {{"url", server.url("/files/setup")},
                      {"signature", signer.sign(bytes, "timestamp:1 version:" + version)},
                      {"size", bytes.size()}};
        // The only platform entry is keyed by platform_key(), so the updater finds its own
        // platform's release.
        Json manifest = {{"version", version}, {"platforms", {{std::string(platform_key()), entry}}}};
        test::write_file_text(dir / "latest.json", manifest.dump());
        // Every download option set still serves the same installer file. Only the way it is
        // served changes, such as its status, a truncation, a missing length or a trickle.
        download["file"] = (dir / "setup-0.1.18").string();
        server.set_routes(
            {{"/updates/latest.json", {{"file", (dir / "latest.json").string()}}}, {"/files/setup", download}});
    }

    std::string address() const { return server.url("/app/"); }
    // Only commands that contact the server need the address. update_discard and update_install
    // are called with t.call and no argument.
    test::TestApp::Answer call(const std::string& name) { return t.call(name, Json{{"server", address()}}); }
};

// Publishing the same version makes update_check answer null. A newer one gives version, notes and
// date. update_download then leaves the exact bytes in folder/setup.exe.
TEST_F(HttpsUpdate, ChecksDownloadsAndInstallsOverTls) {
    publish("0.1.17");
    auto same = call("update_check");
    ASSERT_FALSE(same.error) << *same.error;
    EXPECT_EQ(*same.value, nullptr);

    publish("0.1.18");
    auto offered = call("update_check");
    ASSERT_FALSE(offered.error) << *offered.error;
    EXPECT_EQ(offered.value->dump(), R"({"version":"0.1.18","notes":null,"date":null})");
    auto downloaded = call("update_download");
    ASSERT_FALSE(downloaded.error) << *downloaded.error;
    EXPECT_EQ(test::read_file_text(folder / "setup.exe"), bytes);

    // Without the cache the installer is fetched again, with progress events.
    t.call("update_discard");
    // update_discard emptied the cache, so update_install downloads again, and that download is
    // what produces the progress events checked here.
    auto installed = t.call("update_install");
    ASSERT_FALSE(installed.error) << *installed.error;
    ASSERT_EQ(installer.starts().size(), 1u);
    EXPECT_EQ(installer.starts()[0].bytes, bytes);
    auto got = events.events();
    ASSERT_FALSE(got.empty());
    std::uint64_t last = 0;
    for (const auto& [name, payload] : got) {
        EXPECT_EQ(name, "update-progress");
        // Each event must report strictly more bytes than the one before and the full 1016 as
        // total. The last event must reach all 1016 bytes.
        EXPECT_GT(payload["done"].get<std::uint64_t>(), last);
        last = payload["done"].get<std::uint64_t>();
        EXPECT_EQ(payload["total"], bytes.size());
    }
    EXPECT_EQ(last, bytes.size());
}

// Without a Content-Length header the total is null in every event, yet the final done still
// counts all 1016 bytes. More than one event is required, so progress is reported during the body
// and not only at the end.
TEST_F(HttpsUpdate, UnannouncedLengthGivesNullTotals) {
    publish("0.1.18", {{"noLength", true}});
    ASSERT_TRUE(call("update_check").value);
    ASSERT_FALSE(t.call("update_install").error);
    ASSERT_GT(events.events().size(), 1u);
    for (const auto& [name, payload] : events.events()) EXPECT_EQ(payload["total"], nullptr);
    EXPECT_EQ(events.events().back().second["done"], bytes.size());
}

// The three cases are a body cut at 100 bytes, a 404, and a redirect to plain http on the same
// port. The redirect fails as a request error rather than a status error. In every case no update
// folder is left behind.
TEST_F(HttpsUpdate, BrokenDownloadsAreRefused) {
    const std::pair<Json, std::string> cases[] = {
        {{{"truncateAt", 100}}, "request to " + server.url("/files/setup") + " failed: "},
        {{{"status", 404}}, "Download request failed with status: 404 Not Found"},
        {{{"status", 302}, {"location", "http://127.0.0.1:" + std::to_string(server.port()) + "/files/setup"}},
         "request to " + server.url("/files/setup") + " failed: "},
    };
    for (const auto& [download, error] : cases) {
        publish("0.1.18", download);
        ASSERT_TRUE(call("update_check").value);
        auto answer = call("update_download");
        ASSERT_TRUE(answer.error) << download.dump();
        EXPECT_TRUE(answer.error->starts_with(error)) << *answer.error;
        EXPECT_FALSE(fs::exists(folder));
    }
}

// max_bytes is one below the 1016-byte body. The same error appears with and without a
// Content-Length, so the limit is enforced on the bytes read and not only on the announced length.
TEST_F(HttpsUpdate, TheBodyIsCappedAtTheAnnouncedSize) {
    std::string url = server.url("/files/setup");
    publish("0.1.18");
    for (bool announced : {true, false}) {
        server.set_routes({{"/files/setup", {{"file", (dir / "setup-0.1.18").string()}, {"noLength", !announced}}}});
        auto got = client.get({.url = url, .timeout = std::chrono::seconds(10), .max_bytes = bytes.size() - 1});
        ASSERT_FALSE(got) << announced;
        EXPECT_EQ(got.error(), "request to " + url + " failed: the response is larger than " +
                                   std::to_string(bytes.size() - 1) + " bytes");
    }
}

// The installer's time-out is one of no progress: a line slower than the limit as a whole still
// delivers, one that stops sending fails after the limit.
TEST_F(HttpsUpdate, ASlowDownloadGoesOnWhileBytesArriveAndAStalledOneEnds) {
    using namespace std::chrono_literals;
    const std::string url = server.url("/files/setup");
    const std::string file = (dir / "setup-0.1.18").string();
    // The descriptor is built directly, without update_check, and its 500 ms timeout is the idle
    // limit under test.
    UpdateDescriptor update{.release = {.version = "0.1.18", .url = url, .size = bytes.size()}, .timeout = 500ms};
    // download_installer writes into folder/setup.exe, so the folder must exist first.
    fs::create_directories(folder);
    // About 1.6 s in all, more than three times the limit, with 100 ms between pieces.
    server.set_routes({{"/files/setup", {{"file", file}, {"trickle", {{"every", 100}, {"bytes", 64}}}}}});
    std::uint64_t pieces = 0;
    auto slow = download_installer(t.app, update, folder / "setup.exe",
                                   [&](std::uint64_t, std::optional<std::uint64_t>) { ++pieces; });
    ASSERT_TRUE(slow) << slow.error();
    EXPECT_EQ(test::read_file_text(slow->file.path), bytes);
    // 1016 bytes in pieces of 64 make 16 pieces, so more than 10 callbacks shows progress is
    // reported per piece.
    EXPECT_GT(pieces, 10u);

    server.set_routes({{"/files/setup", {{"file", file}, {"stallAfter", 100}}}});
    auto stalled = download_installer(t.app, update, folder / "setup.exe");
    ASSERT_FALSE(stalled);
    // The 500 ms limit appears in the message as 0.5 seconds.
    EXPECT_EQ(stalled.error(), "request to " + url + " failed: nothing arrived for 0.5 seconds");
}

TEST_F(HttpsUpdate, OnlyVerifiedHttpsIsSpoken) {
    // 1 << 20 allows up to 1 MiB, far more than the manifest needs, so any failure below is not a
    // size failure.
    publish("0.1.18");
    // Plain http is refused by the client itself, not only by the address rules.
    auto plain = client.get(
        {.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/updates/latest.json", .max_bytes = 1 << 20});
    ASSERT_FALSE(plain);
    // A client with only the system's authorities refuses the test CA's certificate.
    os::CurlHttpClient stranger("Quillmarch/0.1.17");
    auto untrusted = stranger.get({.url = server.url("/updates/latest.json"), .max_bytes = 1 << 20});
    ASSERT_FALSE(untrusted);
    EXPECT_NE(untrusted.error().find("certificate"), std::string::npos) << untrusted.error();
    auto trusted = client.get({.url = server.url("/updates/latest.json"), .max_bytes = 1 << 20});
    ASSERT_TRUE(trusted) << trusted.error();
    EXPECT_EQ(trusted->status, 200);
}

TEST_F(HttpsUpdate, AnOfflineStartKeepsThePendingUpdate) {
    publish("0.1.18");
    ASSERT_TRUE(call("update_check").value);
    ASSERT_FALSE(call("update_download").error);
    std::vector<std::string> warnings;
    // Only the stored server address changes, so the cached installer and its record stay valid
    // while the check at start cannot reach the server.
    Cached record = *read_pending_update(folder);
    record.server = "https://127.0.0.1:1/";  // nothing listens there
    test::write_file_text(folder / "pending.json", serialize_cached(record));
    settle_waiting_update(t.app, [&](std::string_view text) { warnings.emplace_back(text); });
    ASSERT_EQ(warnings.size(), 1u);
    // The warning shows that the stored server address is joined with updates/latest.json to build
    // the manifest URL.
    EXPECT_TRUE(
        warnings[0].starts_with("update at start: offline, update stays pending: request to "
                                "https://127.0.0.1:1/updates/latest.json failed: "))
        << warnings[0];
    // The cached installer must survive the failed check.
    EXPECT_TRUE(fs::exists(folder / "setup.exe"));
}

// Polls every 25 ms for at most 200 rounds, about 5 s, then waits 50 ms more because the file can
// appear before its content is written.
bool wait_for_file(const fs::path& path) {
    for (int i = 0; i < 200 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // The writer may still be finishing its line.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return fs::exists(path);
}

// The file and the digest of `bytes`, as a verified download leaves them.
os::InstallerFile installer_file(const fs::path& path, std::string_view bytes) {
    test::write_file_text(path, std::string(bytes));
    Blake2b512 hash;
    hash.update(bytes);
    return {path, hash.finish()};
}

TEST(LinuxInstallerHost, RunsExactlyTheGivenBytes) {
    fs::path dir = test::fresh_dir("installer-host");
    // The script writes each argument on its own line to args, and copies the file it runs as ($0)
    // to self.
    std::string script = "#!/bin/sh\n# only these bytes\nprintf '%s\\n' \"$@\" > " + (dir / "args").string() +
                         "\ncat \"$0\" > " + (dir / "self").string() + "\n";
    os::LinuxInstallerHost host;
    // The second argument holds a space, a semicolon and a command. The args file must show it
    // unchanged as a single argument.
    auto started = host.start(installer_file(dir / "setup", script), {"--passive", "a b; rm -rf /tmp/x"});
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(wait_for_file(dir / "self"));
    // Arguments arrive as they are, never through a shell.
    EXPECT_EQ(test::read_file_text(dir / "args"), "--passive\na b; rm -rf /tmp/x\n");
    // The copy of $0 matching the script shows that the file executed holds exactly the checked
    // bytes.
    EXPECT_EQ(test::read_file_text(dir / "self"), script);
}

// Plain text without a #! line cannot be executed, and the host reports the exec failure rather
// than starting anything.
TEST(LinuxInstallerHost, BytesThatAreNoProgramAreNotStarted) {
    std::string garbage = "this is not a program";
    os::LinuxInstallerHost host;
    auto started = host.start(installer_file(test::fresh_dir("installer-garbage") / "setup", garbage), {});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "cannot start the installer: Exec format error (os error 8)");
}

TEST(LinuxInstallerHost, AFileChangedAfterItsCheckIsNotStarted) {
    fs::path dir = test::fresh_dir("installer-changed");
    std::string script = "#!/bin/sh\ntouch " + (dir / "ran").string() + "\n";
    os::InstallerFile checked = installer_file(dir / "setup", script);
    // The file on disk is rewritten after its digest was taken, so checked now describes bytes
    // that are no longer there.
    test::write_file_text(dir / "setup", script + "touch " + (dir / "swapped").string() + "\n");
    os::LinuxInstallerHost host;
    auto started = host.start(checked, {});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "cannot start the installer: it changed after its check");
    // Gives any wrongly started process 200 ms to leave a marker. The two checks then show that
    // neither the old nor the new content ran.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(dir / "ran"));
    EXPECT_FALSE(fs::exists(dir / "swapped"));
}

}  // namespace
}  // namespace qm
