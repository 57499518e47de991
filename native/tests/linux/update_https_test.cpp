// The updater against a real HTTPS server on 127.0.0.1 with a certificate from a test CA, and the
// installer host running an installer from memory.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "fakes/fake_update_services.h"
#include "fakes/test_app.h"
#include "fakes/update_signing.h"
#include "os/linux/curl_http_client.h"
#include "os/linux/linux_installer_host.h"
#include "update/release_manifest.h"
#include "update/update_commands.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// A throwaway CA and a server certificate for 127.0.0.1 and localhost, made with openssl.
bool make_test_certificates(const fs::path& dir) {
    auto p = [&](const char* name) { return (dir / name).string(); };
    test::write_file_text(
        dir / "server.ext",
        "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    return test::run_program({"openssl",
                              "req",
                              "-x509",
                              "-newkey",
                              "ec",
                              "-pkeyopt",
                              "ec_paramgen_curve:prime256v1",
                              "-nodes",
                              "-keyout",
                              p("ca.key"),
                              "-out",
                              p("ca.pem"),
                              "-days",
                              "2",
                              "-subj",
                              "/CN=Quillmarch test CA",
                              "-addext",
                              "basicConstraints=critical,CA:TRUE",
                              "-addext",
                              "keyUsage=critical,keyCertSign,cRLSign"},
                             true) == 0 &&
           test::run_program({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                              "-keyout", p("server.key"), "-out", p("server.csr"), "-subj", "/CN=127.0.0.1"},
                             true) == 0 &&
           test::run_program(
               {"openssl", "x509", "-req", "-in", p("server.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
                "-CAcreateserial", "-out", p("server.pem"), "-days", "2", "-extfile", p("server.ext")},
               true) == 0;
}

class TestServer {
public:
    TestServer(const fs::path& dir) : m_routes(dir / "routes.json") {
        set_routes(Json::object());
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string script = (fs::path(__FILE__).parent_path() / "update_test_server.mjs").string();
        std::vector<std::string> args{"node", script, (dir / "server.pem").string(), (dir / "server.key").string(),
                                      m_routes.string()};
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, "node", &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        if (!line.empty()) m_port = std::stoi(line);
    }
    ~TestServer() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    int port() const { return m_port; }
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(m_port) + path; }
    void set_routes(const Json& routes) { test::write_file_text(m_routes, routes.dump()); }

private:
    fs::path m_routes;
    pid_t m_pid = -1;
    int m_port = 0;
};

struct HttpsUpdate : ::testing::Test {
    fs::path dir = test::fresh_dir("https-update");
    bool certificates = make_test_certificates(dir);
    TestServer server{dir};
    os::CurlHttpClient client{"Quillmarch/0.1.17", dir / "ca.pem"};
    test::FakeInstaller installer;
    test::RecordedEvents events;
    test::TestApp t{"https-update-app"};
    test::TestSigner signer{dir / "keys"};
    fs::path folder = t.states.profile.dir / "update";
    std::string bytes = std::string(1000, 'q') + "installer 0.1.18";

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
        Json entry = {{"url", server.url("/files/setup")},
                      {"signature", signer.sign(bytes, "timestamp:1 version:" + version)},
                      {"size", bytes.size()}};
        Json manifest = {{"version", version}, {"platforms", {{std::string(platform_key()), entry}}}};
        test::write_file_text(dir / "latest.json", manifest.dump());
        download["file"] = (dir / "setup-0.1.18").string();
        server.set_routes(
            {{"/updates/latest.json", {{"file", (dir / "latest.json").string()}}}, {"/files/setup", download}});
    }

    std::string address() const { return server.url("/app/"); }
    test::TestApp::Answer call(const std::string& name) { return t.call(name, Json{{"server", address()}}); }
};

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
    auto installed = t.call("update_install");
    ASSERT_FALSE(installed.error) << *installed.error;
    ASSERT_EQ(installer.starts().size(), 1u);
    EXPECT_EQ(installer.starts()[0].bytes, bytes);
    auto got = events.events();
    ASSERT_FALSE(got.empty());
    std::uint64_t last = 0;
    for (const auto& [name, payload] : got) {
        EXPECT_EQ(name, "update-progress");
        EXPECT_GT(payload["done"].get<std::uint64_t>(), last);
        last = payload["done"].get<std::uint64_t>();
        EXPECT_EQ(payload["total"], bytes.size());
    }
    EXPECT_EQ(last, bytes.size());
}

TEST_F(HttpsUpdate, UnannouncedLengthGivesNullTotals) {
    publish("0.1.18", {{"noLength", true}});
    ASSERT_TRUE(call("update_check").value);
    ASSERT_FALSE(t.call("update_install").error);
    ASSERT_GT(events.events().size(), 1u);
    for (const auto& [name, payload] : events.events()) EXPECT_EQ(payload["total"], nullptr);
    EXPECT_EQ(events.events().back().second["done"], bytes.size());
}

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

TEST_F(HttpsUpdate, OnlyVerifiedHttpsIsSpoken) {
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
    Cached record = *read_pending_update(folder);
    record.server = "https://127.0.0.1:1/";  // nothing listens there
    test::write_file_text(folder / "pending.json", serialize_cached(record));
    settle_waiting_update(t.app, [&](std::string_view text) { warnings.emplace_back(text); });
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(
        warnings[0].starts_with("update at start: offline, update stays pending: request to "
                                "https://127.0.0.1:1/updates/latest.json failed: "))
        << warnings[0];
    EXPECT_TRUE(fs::exists(folder / "setup.exe"));
}

bool wait_for_file(const fs::path& path) {
    for (int i = 0; i < 200 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // The writer may still be finishing its line.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return fs::exists(path);
}

TEST(LinuxInstallerHost, RunsExactlyTheGivenBytes) {
    fs::path dir = test::fresh_dir("installer-host");
    std::string script = "#!/bin/sh\n# only these bytes\nprintf '%s\\n' \"$@\" > " + (dir / "args").string() +
                         "\ncat \"$0\" > " + (dir / "self").string() + "\n";
    os::LinuxInstallerHost host;
    auto started = host.start(std::span(reinterpret_cast<const std::uint8_t*>(script.data()), script.size()),
                              {"--passive", "a b; rm -rf /tmp/x"});
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(wait_for_file(dir / "self"));
    // Arguments arrive as they are, never through a shell.
    EXPECT_EQ(test::read_file_text(dir / "args"), "--passive\na b; rm -rf /tmp/x\n");
    EXPECT_EQ(test::read_file_text(dir / "self"), script);
}

TEST(LinuxInstallerHost, BytesThatAreNoProgramAreNotStarted) {
    std::string garbage = "this is not a program";
    os::LinuxInstallerHost host;
    auto started = host.start(std::span(reinterpret_cast<const std::uint8_t*>(garbage.data()), garbage.size()), {});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "cannot start the installer: Exec format error (os error 8)");
}

}  // namespace
}  // namespace qm
