/*
 * Tests a file-backed store that gives the registry interface its Linux storage. Keys and values
 * live in a JSON file, Run values are mirrored as XDG autostart entries, the URL scheme's command
 * is a desktop entry made the default handler in mimeapps.list, and machine version values come
 * from os-release. Each test builds RegistryPaths in a fresh folder with paths_in. It then works
 * through the store or the shared helpers (read_hkcu_string, set_autostart, register_url_scheme,
 * read_hklm_current_version) and checks the resulting files with read_file.
 */
#include "os/linux/file_registry_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>

#include "fakes/test_app.h"
#include "os/linux/desktop_entry.h"
#include "os/linux/xdg_autostart.h"
#include "os/linux/xdg_url_scheme.h"
#include "platform/registry/autostart.h"
#include "platform/registry/registry.h"
#include "shell/desktop_registration.h"

namespace {

namespace fs = std::filesystem;
using qm::os::RegistryRoot;
using qm::os::linux_shell::desktop_exec_line;
using qm::os::linux_shell::FileRegistryStore;
using qm::os::linux_shell::os_release_value;
using qm::os::linux_shell::RegistryPaths;

// Reads the whole file as text; a file that cannot be opened yields an empty string, so
// comparisons against expected contents simply fail.
std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Only the registry file, autostart folder and os-release are set here; tests that need
// applications folders or mimeapps.list fill those fields in themselves.
RegistryPaths paths_in(const fs::path& dir) {
    return {dir / "config" / "quillmarch" / "registry.json", dir / "config" / "autostart", dir / "os-release"};
}

TEST(FileRegistryStore, KeysValuesAndDefaultValueWithRegistryRules) {
    auto dir = qm::test::fresh_dir("registry-store");
    FileRegistryStore store(paths_in(dir));
    EXPECT_EQ(store.read(RegistryRoot::current_user, "Software\\Classes\\quillmarch", ""), std::nullopt);
    // Removing a value under a key that was never written reports 2, not 0.
    EXPECT_EQ(store.remove_value("Software\\Classes\\quillmarch", "x"), 2u);

    // An empty value name addresses the key's default value.
    ASSERT_EQ(store.write_string("Software\\Classes\\quillmarch", "", "URL:Quillmarch"), 0u);
    ASSERT_EQ(store.write_string("Software\\Classes\\quillmarch", "URL Protocol", ""), 0u);
    // Names compare without case; the first spelling stays.
    ASSERT_EQ(store.write_string("SOFTWARE\\classes\\QUILLMARCH", "url protocol", "again"), 0u);

    // A second store on the same paths sees the values, so they come from the file rather than
    // from the first store's memory.
    FileRegistryStore reopened(paths_in(dir));
    auto value = reopened.read(RegistryRoot::current_user, "software\\CLASSES\\quillmarch", "");
    ASSERT_TRUE(value);
    EXPECT_TRUE(value->is_string);
    EXPECT_EQ(value->text, "URL:Quillmarch");
    EXPECT_EQ(reopened.read(RegistryRoot::current_user, "Software\\Classes\\quillmarch", "URL Protocol")->text,
              "again");
    EXPECT_EQ(reopened.read(RegistryRoot::current_user, "Software\\Classes\\quillmarch", "missing"), std::nullopt);
    // A parent key that exists only because a child was written has no default value of its own.
    EXPECT_EQ(reopened.read(RegistryRoot::current_user, "Software\\Classes", ""), std::nullopt);
    // The file keeps the first spelling, so the upper-case write changed only the value.
    EXPECT_EQ(read_file(paths_in(dir).file).find("SOFTWARE"), std::string::npos);

    // Value names match without case on removal as well.
    EXPECT_EQ(reopened.remove_value("Software\\Classes\\quillmarch", "URL PROTOCOL"), 0u);
    EXPECT_EQ(reopened.read(RegistryRoot::current_user, "Software\\Classes\\quillmarch", "URL Protocol"), std::nullopt);

    // Malformed key paths and names are refused with the system's codes; nothing is written.
    EXPECT_EQ(store.write_string("\\Software", "", "x"), 161u);
    // An empty segment between two backslashes is refused with the same code as a leading
    // backslash.
    EXPECT_EQ(store.write_string("Software\\\\x", "", "x"), 161u);
    // A 256-character key segment is refused with a different code than a malformed path.
    EXPECT_EQ(store.write_string(std::string(256, 'k'), "", "x"), 87u);
    // The store creates the registry file's folder with owner-only permissions.
    EXPECT_EQ(fs::status(paths_in(dir).file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(FileRegistryStore, OtherValueTypesAndADamagedFile) {
    auto dir = qm::test::fresh_dir("registry-types");
    auto paths = paths_in(dir);
    fs::create_directories(paths.file.parent_path());
    std::ofstream(paths.file) << R"({"Software\\X":{"Count":5,"Name":"n"}})";
    FileRegistryStore store(paths);
    auto count = store.read(RegistryRoot::current_user, "Software\\X", "Count");
    ASSERT_TRUE(count);
    // Count is stored as a JSON number, so it reads back as a non-string value and
    // read_hkcu_string rejects it.
    EXPECT_FALSE(count->is_string);
    EXPECT_EQ(qm::read_hkcu_string(&store, "Software\\X", "Count"), std::nullopt);
    EXPECT_EQ(qm::read_hkcu_string(&store, "Software\\X", "Name"), "n");

    std::ofstream(paths.file) << "{ not json";
    // The store reads the file again on each call, so damage written after construction is seen at
    // once.
    EXPECT_EQ(qm::read_hkcu_string(&store, "Software\\X", "Name"), std::nullopt);
    ASSERT_EQ(store.write_string("Software\\Y", "", "fresh"), 0u);
    // Writing over a damaged file first keeps its contents beside it under the .damaged suffix,
    // then starts a fresh file.
    EXPECT_EQ(read_file(paths.file.string() + ".damaged"), "{ not json");
    EXPECT_EQ(qm::read_hkcu_string(&store, "Software\\Y", std::nullopt), "fresh");
}

TEST(FileRegistryStore, RunValuesAreMirroredAsAutostartEntries) {
    auto dir = qm::test::fresh_dir("registry-autostart");
    auto paths = paths_in(dir);
    FileRegistryStore store(paths);
    qm::Result<std::string> exe = std::string("/opt/My \"Apps\"/$HOME\\quill%march");
    // A path with quotes makes the command ambiguous: no entry could start it, so nothing is stored.
    EXPECT_EQ(qm::set_autostart(&store, exe, "default", true).error(), "registry_write: 13");
    EXPECT_FALSE(fs::exists(paths.autostart_dir / "quillmarch.desktop"));

    // Spaces, $, backslash and % are accepted; only quotes in the path are refused.
    exe = std::string("/opt/My Apps/$HOME\\quill%march");
    ASSERT_TRUE(qm::set_autostart(&store, exe, "default", true));
    EXPECT_TRUE(qm::autostart_enabled(&store, exe, "default"));
    // The program and each argument are quoted. Each character is escaped for the Exec syntax and
    // then for the key file, so $ gets two backslashes in front, the single backslash becomes four
    // and % becomes %%.
    EXPECT_EQ(read_file(paths.autostart_dir / "quillmarch.desktop"),
              "[Desktop Entry]\nType=Application\nName=Quillmarch\n"
              "Exec=\"/opt/My Apps/\\\\$HOME\\\\\\\\quill%%march\" \"--minimized\"\n"
              "Icon=app.quillmarch.desktop\nTerminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n");
    // The Run value reads back in Windows form: only the program quoted, the argument bare.
    EXPECT_EQ(qm::read_hkcu_string(&store, qm::autostart_key, qm::autostart_value_name),
              "\"/opt/My Apps/$HOME\\quill%march\" --minimized");

    // Switched off in the session's settings: the value reads as absent.
    std::ofstream(paths.autostart_dir / "quillmarch.desktop", std::ios::app) << "Hidden=true\n";
    // An entry marked Hidden=true counts as switched off, even though the file is still there.
    EXPECT_FALSE(qm::autostart_enabled(&store, exe, "default"));
    fs::remove(paths.autostart_dir / "quillmarch.desktop");
    EXPECT_FALSE(qm::autostart_enabled(&store, exe, "default"));

    ASSERT_TRUE(qm::set_autostart(&store, exe, "default", true));
    ASSERT_TRUE(qm::set_autostart(&store, exe, "default", false));
    // Switching off deletes the entry rather than marking it hidden.
    EXPECT_FALSE(fs::exists(paths.autostart_dir / "quillmarch.desktop"));
    EXPECT_FALSE(qm::autostart_enabled(&store, exe, "default"));
    // Switching off when no entry exists still succeeds.
    EXPECT_TRUE(qm::set_autostart(&store, exe, "default", false));

    // Another profile's entry sits beside it and starts that profile.
    ASSERT_TRUE(qm::set_autostart(&store, exe, "work_2", true));
    // A non-default profile gets its own file and Name, both suffixed with the profile, and passes
    // --profile to the program.
    EXPECT_EQ(read_file(paths.autostart_dir / "quillmarch-work_2.desktop"),
              "[Desktop Entry]\nType=Application\nName=Quillmarch-work_2\n"
              "Exec=\"/opt/My Apps/\\\\$HOME\\\\\\\\quill%%march\" \"--minimized\" \"--profile\" \"work_2\"\n"
              "Icon=app.quillmarch.desktop\nTerminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n");
    EXPECT_FALSE(fs::exists(paths.autostart_dir / "quillmarch.desktop"));
    EXPECT_TRUE(qm::autostart_enabled(&store, exe, "work_2"));
    EXPECT_FALSE(qm::autostart_enabled(&store, exe, "default"));
}

// The scheme's command is what the desktop runs for a "quillmarch://" link: a desktop entry made the
// default handler in mimeapps.list, as `xdg-mime default` records it. It reads as registered only
// while both still say so.
TEST(FileRegistryStore, TheUrlSchemeIsTheDesktopsDefaultHandler) {
    auto dir = qm::test::fresh_dir("registry-url-scheme");
    auto paths = paths_in(dir);
    // The applications folder and mimeapps.list are set only for the URL scheme tests.
    paths.applications_dir = dir / "data" / "applications";
    paths.mimeapps_file = dir / "config" / "mimeapps.list";
    const fs::path entry = paths.applications_dir / "app.quillmarch.desktop.desktop";
    FileRegistryStore store(paths);
    fs::create_directories(paths.mimeapps_file.parent_path());
    // Another section and another scheme's default surround the old quillmarch default, to show
    // that only that one line changes.
    std::ofstream(paths.mimeapps_file) << "[Added Associations]\ntext/html=firefox.desktop;\n\n"
                                          "[Default Applications]\nx-scheme-handler/quillmarch=old.desktop\n"
                                          "x-scheme-handler/http=firefox.desktop\n";
    std::function<qm::Result<std::string>()> exe = [] { return std::string("/opt/My Apps/$HOME\\quill%march"); };

    ASSERT_TRUE(qm::register_url_scheme(&store, exe));
    EXPECT_EQ(read_file(entry),
              "[Desktop Entry]\nType=Application\nName=Quillmarch\n"
              "Exec=\"/opt/My Apps/\\\\$HOME\\\\\\\\quill%%march\" %u\n"
              "Icon=app.quillmarch.desktop\nTerminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/quillmarch;\n");
    // The old default line is replaced where it stood; the http line and the Added Associations
    // section are unchanged.
    EXPECT_EQ(read_file(paths.mimeapps_file),
              "[Added Associations]\ntext/html=firefox.desktop;\n\n"
              "[Default Applications]\n"
              "x-scheme-handler/quillmarch=app.quillmarch.desktop.desktop\n"
              "x-scheme-handler/http=firefox.desktop\n");
    const auto command = qm::read_hkcu_string(&store, qm::url_scheme_command_key, std::nullopt);
    // The scheme's command reads back in Windows form with "%1", built from the program path, not
    // from the entry's %u line.
    EXPECT_EQ(command, "\"/opt/My Apps/$HOME\\quill%march\" \"%1\"");

    // Registered: the next start writes nothing.
    const auto written = fs::last_write_time(entry);
    // Backdating the entry makes any rewrite visible as a changed modification time.
    fs::last_write_time(entry, written - std::chrono::hours(1));
    ASSERT_TRUE(qm::register_url_scheme(&store, exe));
    EXPECT_EQ(fs::last_write_time(entry), written - std::chrono::hours(1));

    // Another handler made the default, the entry gone or starting another program: written again.
    const std::function<void()> undo[] = {
        [&] {
            std::ofstream(paths.mimeapps_file) << "[Default Applications]\nx-scheme-handler/quillmarch=x.desktop\n";
        },
        [&] { fs::remove(paths.mimeapps_file); },
        [&] { fs::remove(entry); },
        [&] { std::ofstream(entry) << "[Desktop Entry]\nExec=\"/elsewhere/quillmarch\" %u\n"; },
    };
    // Each change makes the command read as absent, and the next registration writes the entry and
    // mimeapps.list default back.
    for (const auto& change : undo) {
        change();
        EXPECT_EQ(qm::read_hkcu_string(&store, qm::url_scheme_command_key, std::nullopt), std::nullopt);
        ASSERT_TRUE(qm::register_url_scheme(&store, exe));
        EXPECT_EQ(qm::read_hkcu_string(&store, qm::url_scheme_command_key, std::nullopt), command);
    }
    EXPECT_EQ(qm::os::linux_shell::default_handler(read_file(paths.mimeapps_file), "x-scheme-handler/quillmarch"),
              "app.quillmarch.desktop.desktop");
}

// An installed program's own entry (visible in the menus) registers the scheme: the program then
// writes no entry of its own by that name, which would hide the installed one from the menus, and
// takes one away that an earlier start from elsewhere left.
TEST(FileRegistryStore, AnInstalledEntryServesForTheProgramItStarts) {
    auto dir = qm::test::fresh_dir("registry-installed-entry");
    auto paths = paths_in(dir);
    paths.applications_dir = dir / "home" / "applications";
    paths.mimeapps_file = dir / "config" / "mimeapps.list";
    // The local folder is listed before the system one, so an entry there is found first.
    paths.system_applications_dirs = {dir / "local" / "applications", dir / "usr" / "applications"};
    const fs::path program = dir / "usr" / "lib" / "quillmarch" / "quillmarch";
    fs::create_directories(program.parent_path());
    std::ofstream(program) << "program";
    fs::create_directories(dir / "usr" / "bin");
    // The installed entry's Exec names this symlink, while the running program reports the real
    // path. The entry still serves, so Exec paths and the program path are compared after
    // resolving links.
    fs::create_symlink("../lib/quillmarch/quillmarch", dir / "usr" / "bin" / "quillmarch");
    fs::create_directories(paths.system_applications_dirs[1]);
    const fs::path installed = paths.system_applications_dirs[1] / "app.quillmarch.desktop.desktop";
    std::ofstream(installed) << "[Desktop Entry]\nType=Application\nName=Quillmarch\nExec=" << (dir / "usr" / "bin" / "quillmarch").string()
                             << " %u\nMimeType=x-scheme-handler/quillmarch;\n";
    const fs::path own = paths.applications_dir / "app.quillmarch.desktop.desktop";
    FileRegistryStore store(paths);

    // A start from a build folder first: its own hidden entry.
    std::function<qm::Result<std::string>()> elsewhere = [] { return std::string("/src/build/quillmarch"); };
    // A program outside any installed entry's reach writes its own entry in the user's
    // applications folder.
    ASSERT_TRUE(qm::register_url_scheme(&store, elsewhere));
    ASSERT_TRUE(fs::exists(own));

    std::function<qm::Result<std::string>()> exe = [&] { return program.string(); };
    ASSERT_TRUE(qm::register_url_scheme(&store, exe));
    // Once the installed entry serves for the running program, the user-level entry of the same
    // name is removed so it no longer hides the installed one.
    EXPECT_FALSE(fs::exists(own));
    EXPECT_EQ(qm::os::linux_shell::default_handler(read_file(paths.mimeapps_file), "x-scheme-handler/quillmarch"),
              "app.quillmarch.desktop.desktop");
    // The command names the real program path, not the symlink from the installed entry.
    EXPECT_EQ(qm::read_hkcu_string(&store, qm::url_scheme_command_key, std::nullopt), "\"" + program.string() + "\" \"%1\"");

    // Registered: the next start writes nothing.
    const auto written = fs::last_write_time(paths.mimeapps_file) - std::chrono::hours(1);
    // This time the mimeapps.list file is backdated, since no user entry exists to watch.
    fs::last_write_time(paths.mimeapps_file, written);
    ASSERT_TRUE(qm::register_url_scheme(&store, exe));
    EXPECT_EQ(fs::last_write_time(paths.mimeapps_file), written);

    // The entry found first decides: one in an earlier folder that starts another program does not serve.
    fs::create_directories(paths.system_applications_dirs[0]);
    std::ofstream(paths.system_applications_dirs[0] / "app.quillmarch.desktop.desktop")
        << "[Desktop Entry]\nExec=\"/opt/other/quillmarch\" %u\n";
    // The shadowing entry starts another program, so the scheme no longer reads as registered.
    EXPECT_EQ(qm::read_hkcu_string(&store, qm::url_scheme_command_key, std::nullopt), std::nullopt);
    ASSERT_TRUE(qm::register_url_scheme(&store, exe));
    // With the installed entry shadowed, registering falls back to writing the user's own entry
    // again.
    EXPECT_TRUE(fs::exists(own));
}

TEST(FileRegistryStore, ExecLinesQuoteEveryWordOrRefuse) {
    struct Case {
        const char* command;
        std::optional<std::string> exec;
    };
    // A bare first word is accepted and runs of spaces collapse. Newlines, unclosed quotes, text
    // right after a closing quote, an empty program and a quoted word after an unquoted program
    // are all refused.
    const Case cases[] = {
        {R"("/usr/bin/quillmarch" --minimized)", R"("/usr/bin/quillmarch" "--minimized")"},
        {R"(/usr/bin/quillmarch  --minimized)", R"("/usr/bin/quillmarch" "--minimized")"},
        {R"("/a b/q")", R"("/a b/q")"},
        {"\"/a/q\"\n--minimized", std::nullopt},
        {R"("/a/q)", std::nullopt},
        {R"("/a/q"x)", std::nullopt},
        {R"(/a/q "x")", std::nullopt},
        {R"("" x)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(desktop_exec_line(c.command), c.exec) << c.command;
}

TEST(FileRegistryStore, MachineVersionComesFromOsRelease) {
    auto dir = qm::test::fresh_dir("registry-machine");
    auto paths = paths_in(dir);
    // The file mixes a comment, double and single quotes and a backslash-escaped space, covering
    // each form the parser takes.
    std::ofstream(paths.os_release)
        << "# comment\nNAME=\"Debian GNU/Linux\"\nPRETTY_NAME='Debian GNU/Linux 12 (bookworm)'\n"
           "VERSION_ID=\"12\"\nBUILD_ID=rolling\\ 1\n";
    FileRegistryStore store(paths);
    // ProductName comes from PRETTY_NAME, DisplayVersion from VERSION_ID and CurrentBuild from
    // BUILD_ID.
    EXPECT_EQ(qm::read_hklm_current_version(&store, "ProductName"), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(qm::read_hklm_current_version(&store, "DisplayVersion"), "12");
    EXPECT_EQ(qm::read_hklm_current_version(&store, "CurrentBuild"), "rolling 1");
    // UBR has no os-release source and reads as absent.
    EXPECT_EQ(qm::read_hklm_current_version(&store, "UBR"), std::nullopt);
    EXPECT_EQ(store.read(RegistryRoot::local_machine, "SOFTWARE\\Other", "ProductName"), std::nullopt);
    // Inside double quotes, \" and \$ lose their backslash, while \n is kept as the two
    // characters.
    EXPECT_EQ(os_release_value(R"(A="x \"y\" \$z \n")", "A"), R"(x "y" $z \n)");
    // When a key repeats, the last assignment wins.
    EXPECT_EQ(os_release_value("A=1\nA=2\n", "A"), "2");
    // Keys match as whole names; AB does not satisfy a lookup for A.
    EXPECT_EQ(os_release_value("AB=1\n", "A"), std::nullopt);
}

}  // namespace
