/*
 * Runs qm::setup against fakes for the registry, tray and main window. The Setup fixture's
 * SetupOptions replace the program-path lookup, update wait, the two starters and the error report
 * with recorders. On the default profile, setup writes the link-scheme keys and then the
 * notification identity keys. It then writes the toast icon into the profile folder, logs a start
 * line, creates the tray, starts audio branding and then the memory saver, and focuses the window.
 * Registration failures only reach the report and setup carries on; a tray failure ends it before
 * the window or the starters.
 */
#include "shell/setup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "fakes/fake_diag_sources.h"
#include "fakes/fake_main_window.h"
#include "fakes/fake_registry_store.h"
#include "fakes/fake_tray_host.h"
#include "fakes/fake_update_services.h"
#include "fakes/test_app.h"
#include "os/registry_store.h"
#include "shell/desktop_registration.h"
#include "shell/toast_icon_image.h"

namespace {

namespace fs = std::filesystem;
using qm::Result;
using qm::test::FakeRegistryStore;
using Writes = std::vector<std::string>;

// Key paths from which each test builds the writes it expects the fake registry to record.
const std::string scheme = "Software\\Classes\\quillmarch";
const std::string command_key = scheme + "\\shell\\open\\command";
const std::string identity = "Software\\Classes\\AppUserModelId\\app.quillmarch.desktop";

// Each write reads "key|value-name=data", an empty name being the key's default value. For exe
// /opt/q the last entry is the open command "/opt/q" "%1", with the program and the link each
// quoted.
Writes scheme_writes(const std::string& exe) {
    return {scheme + "|=URL:Quillmarch", scheme + "|URL Protocol=", scheme + "\\DefaultIcon|=\"" + exe + "\",0",
            command_key + "|=\"" + exe + "\" \"%1\""};
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

struct Setup : ::testing::Test {
    FakeRegistryStore registry;
    qm::test::FakeTrayHost tray;
    qm::test::FakeMainWindow window;
    // Held by pointer so a test can build the app afresh, with another profile or with
    // start_minimized set, and then wire the same fakes into it.
    std::unique_ptr<qm::test::TestApp> t;
    std::string exe = "/opt/Quillmarch/quillmarch";
    std::string reported;
    std::vector<std::string> started;
    bool audio_branding_starts = true;

    void start(const std::string& profile = "default") {
        t = std::make_unique<qm::test::TestApp>("setup", profile);
        wire();
    }
    void wire() {
        t->services.registry = &registry;
        t->services.tray = &tray;
        t->services.window = &window;
    }
    qm::SetupOptions options() {
        qm::SetupOptions o = qm::default_setup_options();
        // An empty exe makes the lookup fail with the operating system's not-found text, which the
        // registration case expects to see in the report.
        o.exe_path = [this]() -> Result<std::string> {
            if (exe.empty()) return qm::fail("The system cannot find the file specified. (os error 2)");
            return exe;
        };
        // Kept short so a held update request ends the wait quickly.
        o.update_wait = std::chrono::milliseconds(50);
        o.start_audio_branding = [this](qm::App&) {
            started.push_back("audio-branding");
            return audio_branding_starts;
        };
        o.start_memory_saver = [this](qm::App&) {
            started.push_back("memory-saver");
            return true;
        };
        // Appending keeps every reported line in order, so a run that fails twice shows both
        // failures.
        o.report = [this](std::string_view text) { reported += text; };
        return o;
    }
    qm::Status run() { return qm::setup(t->app, options()); }
    fs::path dir() const { return t->states.profile.dir; }
    std::string log() const { return file_text(t->states.diag.logs_dir / "quillmarch.log"); }
};

TEST_F(Setup, FirstStartRegistersInOrderAndASecondStartWritesNothing) {
    start();
    ASSERT_TRUE(run());
    Writes expected = scheme_writes(exe);
    auto icon = (dir() / "toast-icon.png").string();
    expected.push_back(identity + "|DisplayName=Quillmarch");
    expected.push_back(identity + "|IconUri=" + icon);
    // The four scheme writes must come before the two identity writes.
    EXPECT_EQ(registry.writes, expected);
    EXPECT_EQ(reported, "");
    EXPECT_EQ(file_text(icon).size(), qm::toast_icon_image().size());
    EXPECT_NE(log().find("[info] start 0.1.17 profile=default\n"), std::string::npos) << log();
    ASSERT_TRUE(tray.last);
    EXPECT_EQ(tray.last->tooltip, "Quillmarch");
    EXPECT_EQ(started, (std::vector<std::string>{"audio-branding", "memory-saver"}));
    EXPECT_EQ(window.calls.back(), "set_focus");

    registry.writes.clear();
    window.calls.clear();
    // A second run against the same fake registry writes nothing, so values already present are
    // not written again.
    ASSERT_TRUE(run());
    EXPECT_EQ(registry.writes, Writes{});
}

TEST_F(Setup, AMovedProgramRewritesOnlyTheScheme) {
    start();
    ASSERT_TRUE(run());
    registry.writes.clear();
    // A new path, here with a space, makes only the four scheme writes repeat; the identity keys
    // do not depend on the path.
    exe = "/home/me/Apps/Quillmarch Beta/quillmarch";
    ASSERT_TRUE(run());
    EXPECT_EQ(registry.writes, scheme_writes(exe));
}

TEST_F(Setup, OtherProfilesLeaveTheSchemeAloneButNameTheirOwnIcon) {
    start("work");
    ASSERT_TRUE(run());
    auto icon = (dir() / "toast-icon.png").string();
    // A profile other than default writes only the identity keys, with the icon path inside that
    // profile's own folder.
    EXPECT_EQ(registry.writes, (Writes{identity + "|DisplayName=Quillmarch", identity + "|IconUri=" + icon}));
    EXPECT_NE(log().find("start 0.1.17 profile=work"), std::string::npos);
}

TEST_F(Setup, TheStartLineNamesTheWebEngine) {
    qm::test::FakeSystemFacts system;
    start();
    // With system facts wired, the start line gains the web engine's name and version.
    t->services.system = &system;
    ASSERT_TRUE(run());
    EXPECT_NE(log().find("[info] start 0.1.17 profile=default engine=Qt WebEngine 6.140.0 (Chromium 140.0.7339.264)\n"),
              std::string::npos)
        << log();
}

TEST_F(Setup, RegistrationFailuresGoToStandardErrorAndSetupGoesOn) {
    struct Case {
        const char* name;
        std::string exe;
        std::optional<std::uint32_t> status;
        Writes writes;
        std::string reported;
    };
    // The text a write yields when the fake answers with the access_denied status.
    const std::string denied = "registry_write: 5";
    // With no path, the scheme is skipped and the identity is still written. A quotation mark in
    // the path is refused before any scheme write. Denied writes stop each group after its first
    // attempt, and both failures are reported, scheme first.
    const Case cases[] = {
        {"no program path",
         "",
         std::nullopt,
         {identity + "|DisplayName=Quillmarch", identity + "|IconUri=ICON"},
         "url scheme registration failed: The system cannot find the file specified. (os error 2)\n"},
        // A quote in the path would let a link close the quoting and add arguments.
        {"quote in the path",
         "/tmp/a\" --evil \"b/quillmarch",
         std::nullopt,
         {identity + "|DisplayName=Quillmarch", identity + "|IconUri=ICON"},
         "url scheme registration failed: program path holds a quotation mark\n"},
        {"writes denied",
         "/opt/q",
         qm::os::registry_status::access_denied,
         {scheme + "|=URL:Quillmarch", identity + "|DisplayName=Quillmarch"},
         "url scheme registration failed: " + denied + "\naumid registration failed: " + denied + "\n"},
    };
    for (const auto& c : cases) {
        start();
        // start() builds a new app but keeps the fixture members, so the registry and the
        // recorders are reset by hand each round.
        registry = FakeRegistryStore();
        registry.write_status = c.status;
        reported.clear();
        started.clear();
        exe = c.exe;
        ASSERT_TRUE(run()) << c.name;
        Writes expected = c.writes;
        // The icon path depends on the profile folder, known only after start(), so the ICON
        // marker is filled in here.
        for (auto& w : expected)
            if (auto at = w.find("ICON"); at != std::string::npos)
                w.replace(at, 4, (dir() / "toast-icon.png").string());
        EXPECT_EQ(registry.writes, expected) << c.name;
        EXPECT_EQ(reported, c.reported) << c.name;
        // Never logged, and the rest of setup still ran.
        EXPECT_EQ(log().find("registration"), std::string::npos) << c.name;
        EXPECT_TRUE(tray.last) << c.name;
        EXPECT_EQ(started.size(), 2u) << c.name;
    }
}

// A 100-byte copy is replaced by the full image, while a same-size file of filler is left alone.
// Only the size is compared, never the bytes.
TEST_F(Setup, TheToastIconIsRewrittenOnlyWhenItsSizeDiffers) {
    start();
    auto icon = dir() / "toast-icon.png";
    const auto image = qm::toast_icon_image();
    const std::string embedded(reinterpret_cast<const char*>(image.data()), image.size());
    write_text(icon, embedded.substr(0, 100));
    ASSERT_TRUE(run());
    EXPECT_EQ(file_text(icon), embedded);

    const std::string same_size(image.size(), 'x');
    write_text(icon, same_size);
    ASSERT_TRUE(run());
    EXPECT_EQ(file_text(icon), same_size);
}

TEST_F(Setup, ATrayFailureEndsSetupBeforeTheWindowShows) {
    start();
    tray.create_error = "Failed to create the tray icon";
    auto status = run();
    ASSERT_FALSE(status);
    // The tray's text is wrapped in two prefixes, and neither the window nor either starter was
    // touched.
    EXPECT_EQ(qm::setup_failure_text(status.error()),
              "Failed to setup app: error encountered during setup hook: Failed to create the tray icon");
    EXPECT_TRUE(window.calls.empty());
    EXPECT_TRUE(started.empty());
}

TEST_F(Setup, MinimisedStartKeepsTheWindowHiddenAndNoWindowSkipsItsStep) {
    // Built by hand so start_minimized is set before setup runs.
    t = std::make_unique<qm::test::TestApp>("setup-min");
    t->states.profile.start_minimized = true;
    wire();
    ASSERT_TRUE(run());
    EXPECT_FALSE(window.visible);
    EXPECT_TRUE(tray.last);
    EXPECT_EQ(started, (std::vector<std::string>{"audio-branding", "memory-saver"}));

    started.clear();
    // After branding reports failure, and with no window wired, the memory saver is not started.
    audio_branding_starts = false;
    t->services.window = nullptr;
    ASSERT_TRUE(run());
    EXPECT_EQ(started, std::vector<std::string>{"audio-branding"});
}

TEST_F(Setup, AnUpdateThatGetsNoAnswerInTimeStaysPendingAndTheWindowShows) {
    start();
    qm::test::FakeHttpClient http;
    std::promise<void> never;
    // The route holds its answer on a future that is released only at the end, so the update check
    // gets no answer within the 50 ms wait.
    http.route("https://chat.example.org/updates/latest.json", {.hold = never.get_future().share()});
    t->services.http = &http;
    fs::create_directories(dir() / "update");
    // A pending update record on disk makes setup check the update server at start.
    write_text(dir() / "update" / "pending.json", R"({"version":"0.1.18","server":"https://chat.example.org/"})");
    ASSERT_TRUE(run());
    EXPECT_NE(log().find("[warn] update at start: no answer in time, update stays pending\n"), std::string::npos)
        << log();
    EXPECT_TRUE(fs::exists(dir() / "update" / "pending.json"));
    EXPECT_TRUE(window.visible);
    never.set_value();
    // http is local to this test and goes away before the fixture does. The app has to be
    // destroyed here, after the held request is released, while the fake client still exists.
    t.reset();  // waits for the cancelled re-check before the server goes away
}

}  // namespace
