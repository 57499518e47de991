/*
 * Tests the start-time helpers. They read argv into a profile, a minimized flag and a help or
 * version request, and pick the first valid invite link. They choose the data base folder from
 * environment variables, with a private temporary folder as the last choice, and convert file-time
 * ticks to Unix milliseconds. EnvGuard records the variables a test touches and puts them back
 * when the test ends.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "lib/process_values.h"
#include "lib/startup.h"

namespace {

using qm::parse_start_options;

struct ArgsCase {
    std::vector<std::string> args;
    std::string profile;
    bool minimized;
};

TEST(StartOptions, Table) {
    const std::string p32(32, 'x');
    // argv[0] is skipped. A profile value passes with lowercase letters, digits, '_' and '-', up
    // to 32 characters. An uppercase, non-ASCII, over-long or empty value is ignored without
    // undoing an earlier accepted one, so "a" then "B" keeps "a". The word after --profile is
    // always taken as its value, even "--minimized". A trailing --profile with nothing after it is
    // ignored, and "--profile=work" is not recognized.
    const ArgsCase cases[] = {
        {{"qm"}, "default", false},
        {{"qm", "--profile", "work", "--minimized"}, "work", true},
        {{"qm", "--profile", "--minimized"}, "--minimized", false},
        {{"qm", "--profile", "Work"}, "default", false},
        {{"qm", "--profile", std::string(33, 'x')}, "default", false},
        {{"qm", "--profile", p32}, p32, false},
        {{"qm", "--profile", "a", "--profile", "b"}, "b", false},
        {{"qm", "--profile", "a", "--profile", "B"}, "a", false},
        {{"qm", "--minimized", "--profile"}, "default", true},
        {{"qm", "--profile", "default"}, "default", false},
        {{"qm", "--profile=work"}, "default", false},
        {{"qm", "--Minimized", "--minimize"}, "default", false},
        {{"qm", "--profile", "w_rk-2"}, "w_rk-2", false},
        {{"qm", "--profile", "w\xc3\xa9rk"}, "default", false},
        {{"qm", "--profile", ""}, "default", false},
        // The program path is never an option.
        {{"--minimized"}, "default", false},
    };
    for (const auto& c : cases) {
        auto options = parse_start_options(c.args);
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(options.profile, c.profile) << joined;
        EXPECT_EQ(options.start_minimized, c.minimized) << joined;
    }
}

TEST(StartOptions, HelpAndVersion) {
    using qm::StartInfo;
    // Only the exact spellings count and the first one found wins. A word taken as a profile
    // value, or argv[0], is never read as a request.
    const std::pair<std::vector<std::string>, StartInfo> cases[] = {
        {{"qm"}, StartInfo::none},
        {{"qm", "--help"}, StartInfo::help},
        {{"qm", "-h"}, StartInfo::help},
        {{"qm", "--version"}, StartInfo::version},
        {{"qm", "-v"}, StartInfo::version},
        // The first one counts; other options around them are read as always.
        {{"qm", "--minimized", "-v", "--help"}, StartInfo::version},
        {{"qm", "--unknown", "-h", "-v"}, StartInfo::help},
        // Matched exactly, and a profile's value is never an option.
        {{"qm", "--Help", "-V", "--version=1", "-hv", "--vers"}, StartInfo::none},
        {{"qm", "--profile", "--help"}, StartInfo::none},
        {{"--help"}, StartInfo::none},
    };
    for (const auto& [args, info] : cases) {
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        EXPECT_EQ(parse_start_options(args).info, info) << joined;
    }
    // The word consumed as the value becomes the profile name itself.
    EXPECT_EQ(parse_start_options({"qm", "--profile", "--help"}).profile, "--help");
    EXPECT_EQ(qm::version_text("Quillmarch", "1.2.3"), "Quillmarch 1.2.3\n");
    const std::string help = qm::help_text("Quillmarch", "1.2.3");
    EXPECT_TRUE(help.starts_with("Quillmarch 1.2.3\nUsage: quillmarch [--profile NAME] [--minimized]")) << help;
    // Each option is padded to the same column, so a changed width fails here.
    for (const char* option : {"  --profile NAME  ", "  --minimized     ", "  -h, --help      ", "  -v, --version   "})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

TEST(StartOptions, FirstParsingInviteIsPending) {
    // Unlike the option parser, find_invite also looks at the word after --profile, and it skips
    // invalid links for the next valid one.
    EXPECT_EQ(qm::find_invite({"qm", "--profile", "quillmarch://invite/a.org/abcdefgh", "quillmarch://invite/b.org/abcdefgh"}),
              "https://a.org/invite/abcdefgh");
    EXPECT_EQ(qm::find_invite({"qm", "quillmarch://invite/bad/x", "quillmarch://invite/b.org/abcdefgh"}),
              "https://b.org/invite/abcdefgh");
    EXPECT_EQ(qm::find_invite({"qm", "--minimized"}), std::nullopt);
}

// Restores the environment variables a test changes.
class EnvGuard {
public:
    // An unset variable is saved as nullopt so the destructor unsets it again rather than setting
    // it to empty.
    explicit EnvGuard(std::vector<const char*> names) {
        for (auto* name : names) {
            const char* v = std::getenv(name);
            m_saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    ~EnvGuard() {
        for (auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        }
    }

private:
    // Names are kept as pointers and must outlive the guard; the tests pass string literals.
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

TEST(DataDirectory, BaseFolderRules) {
    // The order shown is APPDATA, then XDG_DATA_HOME if absolute, then HOME/.local/share. A
    // relative XDG_DATA_HOME is skipped.
    EnvGuard guard({"APPDATA", "XDG_DATA_HOME", "HOME", "TMPDIR"});
    ::setenv("APPDATA", "/srv/appdata", 1);
    ::setenv("XDG_DATA_HOME", "/srv/xdg", 1);
    EXPECT_EQ(qm::data_base_dir(), "/srv/appdata");
    // The data folder is the base, then a fixed program folder, then the profile name.
    EXPECT_EQ(qm::data_dir_for(qm::data_base_dir(), "work"), "/srv/appdata/Quillmarch/work");

    ::unsetenv("APPDATA");
    EXPECT_EQ(qm::data_base_dir(), "/srv/xdg");
    ::setenv("XDG_DATA_HOME", "relative/path", 1);
    ::setenv("HOME", "/home/u", 1);
    EXPECT_EQ(qm::data_base_dir(), "/home/u/.local/share");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(qm::data_base_dir(), "/home/u/.local/share");
}

// A relative APPDATA (as in `APPDATA=build/demo/client quillmarch`) names a folder below the one the
// program started in; the web engine refuses its storage below a relative path.
TEST(DataDirectory, RelativeAppdataIsTakenFromTheStartFolder) {
    EnvGuard guard({"APPDATA"});
    auto cwd = std::filesystem::current_path();
    for (const char* value : {"build/demo/client", "./here", "../up"}) {
        ::setenv("APPDATA", value, 1);
        auto base = qm::data_base_dir();
        EXPECT_TRUE(base.is_absolute()) << value;
        // The relative value is joined to the current folder as written, so "./here" must equal
        // cwd / "./here".
        EXPECT_EQ(base, cwd / value) << value;
        EXPECT_TRUE(qm::data_dir_for(base, "second").is_absolute()) << value;
    }
}

TEST(DataDirectory, LastResortIsPrivateTempFolder) {
    EnvGuard guard({"APPDATA", "XDG_DATA_HOME", "HOME", "TMPDIR"});
    // The pid in the name keeps concurrently running test processes apart.
    auto tmp = std::filesystem::temp_directory_path() / ("qm-tmp-" + std::to_string(::getpid()));
    std::filesystem::remove_all(tmp);
    std::filesystem::create_directories(tmp);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    ::unsetenv("APPDATA");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");

    auto base = qm::data_base_dir();
    ASSERT_FALSE(base.empty());
    // With APPDATA, XDG_DATA_HOME and HOME all unset, the base is a folder directly inside TMPDIR,
    // created with mode 0700.
    EXPECT_EQ(base.parent_path(), tmp);
    struct stat st{};
    ASSERT_EQ(::lstat(base.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A folder someone else prepared (here: too open) is not used.
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    ::chmod(base.c_str(), 0777);
    // The refusal answers an empty path rather than some other folder.
    EXPECT_TRUE(qm::data_base_dir().empty());
    // Nor is a symbolic link planted in its place.
    std::filesystem::remove_all(base);
    std::filesystem::create_directory_symlink(tmp, base);
    EXPECT_TRUE(qm::data_base_dir().empty());
    std::filesystem::remove_all(tmp);
}

TEST(StartTime, FiletimeConversion) {
    // Values up to epoch + 9,999 answer 0, and values below epoch clamp to 0. Every 10,000 ticks
    // add one millisecond and the remainder is dropped, so epoch + 123,456,789,999 gives
    // 12,345,678.
    constexpr std::uint64_t epoch = 116'444'736'000'000'000ULL;
    EXPECT_EQ(qm::filetime_to_unix_ms(0), 0u);
    EXPECT_EQ(qm::filetime_to_unix_ms(epoch - 1), 0u);
    EXPECT_EQ(qm::filetime_to_unix_ms(epoch), 0u);
    EXPECT_EQ(qm::filetime_to_unix_ms(epoch + 9'999), 0u);
    EXPECT_EQ(qm::filetime_to_unix_ms(epoch + 10'000), 1u);
    EXPECT_EQ(qm::filetime_to_unix_ms(epoch + 123'456'789'999ULL), 12'345'678u);
}

}  // namespace
