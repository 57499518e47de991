// Project names from an agent's working folder, for Windows paths (with a fake file system) and for
// the POSIX paths of this platform (with real folders).
#include "agent/project_name.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "agent_support.h"

namespace {

using qm::PathStyle;

// Stands in for the folder check. lookup gives a Windows-style ProjectLookup whose probe records
// every folder asked about, and reports a repository only for folders listed in repos.
struct FakeDisk {
    std::set<std::string> repos;
    std::vector<std::string> examined;
    qm::ProjectLookup lookup(std::optional<std::string> home) {
        return {PathStyle::windows, std::move(home), [this](const std::string& folder) {
                    examined.push_back(folder);
                    return repos.contains(folder);
                }};
    }
};

// Builds root\d1\...\dN, so the last component tells the depth; for example, deep_path("C:\r", 2)
// is C:\r\d1\d2.
std::string deep_path(const std::string& root, int levels) {
    std::string path = root;
    for (int i = 1; i <= levels; ++i) path += "\\d" + std::to_string(i);
    return path;
}

TEST(ProjectNameWindows, Cases) {
    struct Case {
        const char* cwd;
        std::set<std::string> repos;
        std::optional<std::string> home;
        std::optional<std::string> name;
    };
    const std::string ann = "C:\\Users\\ann";
    const std::string letters(50, 'n');
    const std::string deep40 = deep_path("C:\\r", 40), deep31 = deep_path("C:\\r", 31);
    // The name is the last component of the nearest folder, from the working folder upward, that
    // the probe reports as a repository. Failing that, it is the working folder's own last
    // component. Either slash works, and verbatim and UNC prefixes are stripped. Dot segments are
    // resolved. A share root alone, relative, drive-relative, driveless rooted and empty paths, a
    // bare drive and the home folder itself, matched ignoring case, all give none.
    const Case cases[] = {
        {"C:\\Users\\ann\\src\\app\\web", {"C:\\Users\\ann\\src\\app"}, ann, "app"},
        {"C:\\Users\\ann\\src\\app\\web", {}, ann, "web"},
        {"c:\\users\\ANN\\", {}, ann, std::nullopt},
        {"C:/Users/ann/src/app/web", {"C:\\Users\\ann\\src\\app"}, ann, "app"},
        {"\\\\?\\C:\\work\\tool", {"C:\\work"}, ann, "work"},
        {"\\\\?\\C:\\work\\tool", {}, ann, "tool"},
        {"\\\\?\\UNC\\srv\\share\\proj", {}, ann, "proj"},
        {"\\\\?\\unc\\srv\\share\\proj", {}, ann, "proj"},
        {"\\\\srv\\share\\proj", {}, ann, "proj"},
        {"//srv/share/proj", {}, ann, "proj"},
        {"\\\\srv\\share", {}, ann, std::nullopt},
        {"\\\\.\\pipe\\name", {}, ann, "name"},
        {"work\\app", {}, ann, std::nullopt},
        {"", {}, ann, std::nullopt},
        {"C:\\", {}, ann, std::nullopt},
        {"C:work", {}, ann, std::nullopt},
        {"\\work", {}, ann, std::nullopt},
        {"\\\\?\\work", {}, ann, std::nullopt},
        {"C:\\work\\..", {}, ann, std::nullopt},
        {"C:\\work\\.\\app\\.", {}, ann, "app"},
        {deep40.c_str(), {"C:\\r"}, ann, "d40"},
        {deep31.c_str(), {"C:\\r"}, ann, "r"},
        {"C:\\Users\\ann", {}, std::nullopt, "ann"},
        {"C:\\p\\x\\a\xE2\x80\x8F"
         "b",
         {},
         ann,
         "ab"},
        {"C:\\p\\  \xE2\x80\x8B", {}, ann, std::nullopt},
        {"C:\\p\\\xC2\xA0 name \xE3\x80\x80", {}, ann, "name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cwd);
        FakeDisk disk{c.repos};
        EXPECT_EQ(qm::project_name(c.cwd, disk.lookup(c.home)), c.name);
    }
    FakeDisk disk;
    // Names longer than 40 characters are cut to 40: 50 letters come back as 40.
    EXPECT_EQ(qm::project_name("C:\\w\\" + letters, disk.lookup(ann)), std::string(40, 'n'));
}

TEST(ProjectNameWindows, SearchStopsAtHomeAndAfterThirtyTwoFolders) {
    FakeDisk disk;
    // The home folder, matched ignoring case and slash style, is not probed: the search examines
    // web, app and src, then stops.
    EXPECT_EQ(qm::project_name("C:\\Users\\ann\\src\\app\\web", disk.lookup("c:/users/ann")), "web");
    EXPECT_EQ(disk.examined, (std::vector<std::string>{"C:\\Users\\ann\\src\\app\\web", "C:\\Users\\ann\\src\\app",
                                                       "C:\\Users\\ann\\src"}));
    FakeDisk network;
    // A share path is answered by its last component here without any probe.
    EXPECT_EQ(qm::project_name("\\\\srv\\share\\proj", network.lookup(std::nullopt)), "proj");
    EXPECT_TRUE(network.examined.empty());
    FakeDisk deep;
    EXPECT_EQ(qm::project_name(deep_path("C:\\r", 40), deep.lookup(std::nullopt)), "d40");
    // At most 32 folders are examined, d40 down to d9 (40 - 9 + 1 = 32). So deep31, whose root is
    // the 32nd folder, still finds C:\r and gives r, while deep40 falls back to d40.
    EXPECT_EQ(deep.examined.size(), 32u);
    EXPECT_EQ(deep.examined.back(), deep_path("C:\\r", 9));
}

TEST(PathsEqualIgnoreCase, Table) {
    struct Case {
        std::optional<std::string> home;
        const char* path;
        bool equal;
    };
    // Paths compare after normalising slash style, repeated separators, dot segments and a
    // trailing separator, with full Unicode lower-casing. A different drive, the drive-relative
    // form and a verbatim prefix all make paths differ. An absent home never matches.
    const Case cases[] = {
        {"C:\\Users\\Ann", "c:/users/ann/", true},
        {"C:\\Users\\Ann", "C:\\Users\\\\Ann\\.\\", true},
        {"C:\\Users\\Ann", "C:\\Users\\Anna", false},
        {"C:\\Users\\Ann", "D:\\Users\\Ann", false},
        {"C:\\Users\\Ann", "C:Users\\Ann", false},
        {"C:\\Users\\Ann", "\\\\?\\C:\\Users\\Ann", false},
        {"\\\\SRV\\Share\\x", "//srv/share/X", true},
        {std::nullopt, "C:\\Users\\Ann", false},
        // Full lower-casing: U+0130 becomes i and a combining dot; a word-final sigma becomes ς.
        {"C:\\\xC4\xB0", "C:\\i\xCC\x87", true},
        {"C:\\\xC4\xB0", "C:\\i", false},
        {"C:\\\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "C:\\\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82", true},
        {"C:\\\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "C:\\\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83", false},
        {"C:\\\xC3\x84RGER", "c:\\\xC3\xA4rger", true},
        // Bytes that are not text compare as U+FFFD.
        {"C:\\a\xFF", "C:\\a\xEF\xBF\xBD", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(qm::paths_equal_ignore_case(c.home, c.path, PathStyle::windows), c.equal);
    }
    // The POSIX style normalises the same way and, as this pair shows, also ignores case. A
    // relative path never equals an absolute one.
    EXPECT_TRUE(qm::paths_equal_ignore_case("/home/Ann/", "/home//ann/.", PathStyle::posix));
    EXPECT_FALSE(qm::paths_equal_ignore_case("/home/ann", "home/ann", PathStyle::posix));
}

TEST(ProjectNamePosix, RealFolders) {
    namespace fs = std::filesystem;
    fs::path base = qm::test::fresh_dir("project-names");
    fs::path home = base / "home" / "ann";
    // app holds a .git folder, and wt holds a .git file that counts the same. broken holds a .git
    // link to nothing, and plain holds none. The parent of home holds a .git folder that a search
    // stopping at home must not reach.
    fs::create_directories(home / "src" / "app" / "web");
    fs::create_directories(home / "src" / "app" / ".git");
    fs::create_directories(home / "wt" / "feature");
    std::ofstream(home / "wt" / ".git") << "gitdir: elsewhere\n";
    fs::create_directories(home / "broken" / "inner");
    fs::create_symlink(base / "missing", home / "broken" / ".git");
    fs::create_directories(base / "home" / ".git");
    fs::create_directories(home / "plain" / "leaf");

    // ScopedEnv restores the variables afterwards. USERPROFILE is cleared, so HOME alone sets the
    // home folder.
    qm::test::ScopedEnv env;
    env.set("USERPROFILE", std::nullopt);
    env.set("HOME", home.string());
    struct Case {
        std::string cwd;
        std::optional<std::string> name;
    };
    // The dangling .git link is not taken as a repository, so inner names itself. The home folder
    // with a trailing slash or a dot gives none, and so do relative, root and dot-dot paths.
    const Case cases[] = {
        {(home / "src" / "app" / "web").string(), "app"},
        {(home / "src" / "app").string() + "/", "app"},
        {(home / "wt" / "feature").string(), "wt"},
        {(home / "broken" / "inner").string(), "inner"},
        {(home / "plain" / "leaf").string(), "leaf"},
        {home.string() + "/", std::nullopt},
        {home.string() + "/./", std::nullopt},
        {"src/app", std::nullopt},
        {"/", std::nullopt},
        {"/x/..", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cwd);
        EXPECT_EQ(qm::project_name_from_cwd(c.cwd), c.name);
    }
    // USERPROFILE wins over HOME: HOME is an ordinary folder now, and the search climbs past it.
    env.set("USERPROFILE", (home / "plain").string());
    // The .git found is the one in the folder above the old home, so the name is home.
    EXPECT_EQ(qm::project_name_from_cwd(home.string()), "home");
    // plain is the home folder now, which gives no name.
    EXPECT_EQ(qm::project_name_from_cwd((home / "plain").string()), std::nullopt);
}

}  // namespace
