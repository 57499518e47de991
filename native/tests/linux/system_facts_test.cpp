/*
 * Tests the Linux system-facts helpers: the pure parsers get fixed texts, and LinuxSystemFacts is
 * checked against the live environment and the kernel. os-release text becomes a key-to-value map,
 * and that map plus a kernel release string becomes the reported system version. User-dirs text
 * plus a home folder becomes the download folder or nothing. The environment test rewrites HOME,
 * XDG_CONFIG_HOME and the user-dirs files between calls on one LinuxSystemFacts object. SavedEnv
 * puts the two variables back afterwards.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "fakes/test_app.h"
#include "os/linux/system_facts_linux.h"

namespace {

namespace fs = std::filesystem;
using qm::os::linux_shell::LinuxSystemFacts;
using qm::os::linux_shell::parse_download_dir;
using qm::os::linux_shell::parse_os_release;
using qm::os::linux_shell::system_version_from;
using qm::os::linux_shell::web_engine_text;

TEST(SystemFactsLinux, OsReleaseValues) {
    // The expected map shows the rules. Comments, blank keys and lowercase keys are skipped, and a
    // CRLF ending and the spaces around a line are trimmed. Double quotes resolve backslash
    // escapes and single quotes are taken as written. Any entry is dropped if it has an unescaped
    // $, an unclosed quote, or a bare value with a space (EXPANDS, UNCLOSED, BARE).
    const auto values = parse_os_release(
        "# comment\n"
        "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
        "NAME=\"Debian GNU/Linux\"\r\n"
        "VERSION_ID=\"12\"\n"
        "ID=debian\n"
        "QUOTED='single \"quoted\"'\n"
        "ESCAPED=\"a \\\"b\\\" \\\\ \\$HOME\"\n"
        "EXPANDS=\"$HOME\"\n"
        "UNCLOSED=\"abc\n"
        "BARE=two words\n"
        "lower=x\n"
        "  INDENTED=yes  \n"
        "=nothing\n");
    // A std::map comparison is exact, so any extra key the parser keeps also fails the test.
    const std::map<std::string, std::string> expected = {
        {"ESCAPED", "a \"b\" \\ $HOME"},
        {"ID", "debian"},
        {"INDENTED", "yes"},
        {"NAME", "Debian GNU/Linux"},
        {"PRETTY_NAME", "Debian GNU/Linux 12 (bookworm)"},
        {"QUOTED", "single \"quoted\""},
        {"VERSION_ID", "12"},
    };
    EXPECT_EQ(values, expected);
}

// NAME falls back to "Linux" when it is empty or missing, and the version stays empty without
// VERSION_ID even when a codename is given. The build is the kernel string passed in, unchanged.
TEST(SystemFactsLinux, SystemVersionFromOsRelease) {
    struct Case {
        const char* os_release;
        const char* name;
        const char* version;
    };
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "Debian GNU/Linux", "12"},
        {"NAME=\"Debian GNU/Linux\"\nVERSION_CODENAME=trixie\n", "Debian GNU/Linux", ""},
        {"NAME=\"\"\nVERSION_ID=1\n", "Linux", "1"},
        {"", "Linux", ""},
    };
    for (const auto& c : cases) {
        const auto version = system_version_from(c.os_release, "6.1.0-18-amd64");
        EXPECT_EQ(version.name, c.name) << c.os_release;
        EXPECT_EQ(version.version, c.version) << c.os_release;
        EXPECT_EQ(version.build, "6.1.0-18-amd64");
    }
}

// $HOME is replaced only as a whole word followed by a slash and more text. Absolute paths are
// taken as written, \" unescapes, and the last matching line wins. Unquoted, relative or commented
// entries, the bare home folder, and any $( or backtick give nothing.
TEST(SystemFactsLinux, DownloadFolderFromUserDirs) {
    const fs::path home = "/home/ann";
    const std::pair<const char*, std::optional<fs::path>> cases[] = {
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/ann/Downloads"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Herunterladen\"", "/home/ann/Herunterladen"},
        {"XDG_DOWNLOAD_DIR=\"/data/in box\"\n", "/data/in box"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/a\\\"b\"\n", "/home/ann/a\"b"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/first\"\nXDG_DOWNLOAD_DIR=\"$HOME/second\"\n", "/home/ann/second"},
        // Turned off, missing, or in a form a shell would expand or run: not a folder.
        {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", std::nullopt},
        {"XDG_MUSIC_DIR=\"$HOME/Music\"\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=Downloads\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"Downloads\"\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"$HOME/$(rm -rf x)\"\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"$HOMEX/d\"\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"/tmp/`id`\"\n", std::nullopt},
        {"# XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_download_dir(text, home), expected) << text;
    // With an empty home even a well-formed $HOME entry yields nothing.
    EXPECT_EQ(parse_download_dir("XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"", ""), std::nullopt) << "no home";
}

// Puts a variable back as it was, for the tests that run after this one in the same process.
struct SavedEnv {
    std::string name;
    std::optional<std::string> value;
    // The value is read here, so the object must exist before the test changes the variable. An
    // unset variable leaves value empty, and the destructor then unsets it again.
    explicit SavedEnv(std::string n) : name(std::move(n)) {
        if (const char* v = std::getenv(name.c_str())) value = v;
    }
    ~SavedEnv() {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};

TEST(SystemFactsLinux, DownloadFolderFollowsTheEnvironment) {
    const fs::path root = qm::test::fresh_dir("user-dirs");
    // Both are made before the first setenv so they capture the original values. They restore them
    // when the test ends, whatever the outcome.
    const SavedEnv saved_home("HOME"), saved_config("XDG_CONFIG_HOME");
    ::setenv("HOME", (root / "home").c_str(), 1);
    // One object serves every call below, so each downloads_dir call must read the current
    // environment and files rather than a cached result.
    LinuxSystemFacts facts;

    ::unsetenv("XDG_CONFIG_HOME");
    // Without a usable entry the folder is ~/Downloads, as the file managers and Qt take it.
    EXPECT_EQ(facts.downloads_dir(), root / "home/Downloads") << "no user-dirs.dirs";
    fs::create_directories(root / "home/.config");
    // A user-dirs file without a download entry, or with one naming the home folder itself, still
    // gives ~/Downloads.
    for (const char* text : {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "XDG_DOWNLOAD_DIR=\"$HOME\"\n"}) {
        // The temporary stream truncates the file and is closed at the end of the statement, so
        // the next line reads the complete text.
        std::ofstream(root / "home/.config/user-dirs.dirs") << text;
        EXPECT_EQ(facts.downloads_dir(), root / "home/Downloads") << text;
    }
    std::ofstream(root / "home/.config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
    EXPECT_EQ(facts.downloads_dir(), root / "home/Fetched");

    fs::create_directories(root / "config");
    // An absolute XDG_CONFIG_HOME takes precedence over ~/.config, so /srv/dl wins over the
    // Fetched entry written earlier.
    std::ofstream(root / "config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"/srv/dl\"\n";
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    EXPECT_EQ(facts.downloads_dir(), fs::path("/srv/dl"));
    ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not a valid base folder: the default one counts
    EXPECT_EQ(facts.downloads_dir(), root / "home/Fetched");
    ::unsetenv("HOME");
    // XDG_CONFIG_HOME is still the relative value here, so with HOME gone no base folder is left.
    EXPECT_EQ(facts.downloads_dir(), std::nullopt) << "no home";
}

TEST(SystemFactsLinux, RealSystemAndEngine) {
    LinuxSystemFacts facts;
    struct utsname names {};
    // The build string is compared against the kernel release that uname reports.
    ASSERT_EQ(::uname(&names), 0);
    const auto version = facts.system_version();
    EXPECT_FALSE(version.name.empty());
    EXPECT_EQ(version.build, names.release);
    // The pattern requires both the three-part engine version and the four-part Chromium version,
    // so it fails if the running engine reports no Chromium version.
    EXPECT_TRUE(std::regex_match(facts.web_engine_version(),
                                 std::regex(R"(Qt WebEngine \d+\.\d+\.\d+ \(Chromium \d+\.\d+\.\d+\.\d+\))")))
        << facts.web_engine_version();
}

// An empty Chromium version drops the parenthesis. An empty engine version gives empty text even
// when a Chromium version is known.
TEST(SystemFactsLinux, WebEngineText) {
    const struct {
        const char* engine;
        const char* chromium;
        const char* text;
    } cases[] = {
        {"6.140.0", "140.0.7339.264", "Qt WebEngine 6.140.0 (Chromium 140.0.7339.264)"},
        {"6.4.2", "", "Qt WebEngine 6.4.2"},
        {"", "140.0.7339.264", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(web_engine_text(c.engine, c.chromium), c.text) << c.engine << c.chromium;
}

}  // namespace
