// Which folder the program's sockets live in, and that the relay follows it there when someone else
// holds the shared temporary one.
#include "lib/runtime_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>

#include "agent_support.h"

namespace {

namespace fs = std::filesystem;
using qm::test::ScopedEnv;

// Owner given to the planted folder when the test runs as root, so that it belongs to a uid other
// than the test's.
constexpr uid_t OTHER_USER = 65534;

// A shared temporary folder and a data home of our own; no session runtime folder, no HOME.
struct Folders {
    // shared is the per-uid folder under the temporary folder, and own_run is the fallback under
    // APPDATA.
    fs::path base, tmp, appdata, shared, own_run;
    ScopedEnv env;
    explicit Folders(const std::string& name) : base(qm::test::fresh_dir(name)) {
        tmp = base / "tmp";
        appdata = base / "appdata";
        fs::create_directories(tmp);
        ::chmod(tmp.c_str(), 01777);
        shared = tmp / ("quillmarch-" + std::to_string(::getuid()));
        own_run = appdata / "Quillmarch" / ".run";
        env.set("TMPDIR", tmp.string());
        env.set("APPDATA", appdata.string());
        // With these unset the candidates are the shared folder under TMPDIR, then own_run under
        // APPDATA.
        env.set("XDG_RUNTIME_DIR", std::nullopt);
        env.set("XDG_DATA_HOME", std::nullopt);
        env.set("HOME", std::nullopt);
    }
};

std::string not_private(const fs::path& dir) {
    return "runtime folder " + dir.string() + " is not a private folder of this user";
}

// The order is the session runtime folder if it is set, then the shared folder, then own_run. A
// candidate is passed over with a reason when it is owned by another user, open to others or a
// symbolic link, or when a session folder is missing, which is never created. passed_over lists
// those reasons in order. An absent shared folder is created, and the chosen folder always ends
// with mode 0700.
TEST(RuntimeFolder, FirstPrivateFolderOfTheOrder) {
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* name;
        std::function<void(Folders&)> prepare;
        // Pointer to the Folders member that holds the path expected to be chosen.
        fs::path Folders::*chosen;
        std::function<std::vector<std::string>(Folders&)> passed_over;
    };
    const Case cases[] = {
        {"nothing there yet: the shared folder is made", [](Folders&) {}, &Folders::shared,
         [](Folders&) { return std::vector<std::string>{}; }},
        {"planted by another user",
         [root](Folders& f) {
             fs::create_directory(f.shared);
             ::chmod(f.shared.c_str(), 0700);
             // Without root the test cannot chown, so it only opens the folder to others; both
             // variants are refused with the same reason.
             if (!root)
                 ::chmod(f.shared.c_str(), 0755);
             else if (::chown(f.shared.c_str(), OTHER_USER, OTHER_USER) != 0)
                 ADD_FAILURE() << "chown: " << std::strerror(errno);
         },
         &Folders::own_run, [](Folders& f) { return std::vector{not_private(f.shared)}; }},
        {"ours but open to others",
         [](Folders& f) {
             fs::create_directory(f.shared);
             ::chmod(f.shared.c_str(), 0755);
         },
         &Folders::own_run, [](Folders& f) { return std::vector{not_private(f.shared)}; }},
        {"a link to a private folder",
         [](Folders& f) {
             fs::create_directory(f.base / "elsewhere");
             ::chmod((f.base / "elsewhere").c_str(), 0700);
             // The target is private, but the link itself is refused.
             fs::create_directory_symlink(f.base / "elsewhere", f.shared);
         },
         &Folders::own_run, [](Folders& f) { return std::vector{not_private(f.shared)}; }},
        {"a session runtime folder open to all is passed over, not changed",
         [](Folders& f) {
             fs::create_directory(f.base / "session");
             ::chmod((f.base / "session").c_str(), 0777);
             f.env.set("XDG_RUNTIME_DIR", (f.base / "session").string());
         },
         &Folders::shared, [](Folders& f) { return std::vector{not_private(f.base / "session")}; }},
        {"a missing session runtime folder is not made",
         [](Folders& f) { f.env.set("XDG_RUNTIME_DIR", (f.base / "gone").string()); }, &Folders::shared,
         [](Folders& f) {
             return std::vector{"runtime folder " + (f.base / "gone").string() +
                                ": No such file or directory (os error 2)"};
         }},
    };
    for (const auto& c : cases) {
        Folders f("runtime-folder");
        c.prepare(f);
        auto got = qm::choose_runtime_folder();
        ASSERT_TRUE(got) << c.name << ": " << got.error();
        EXPECT_EQ(got->path, f.*c.chosen) << c.name;
        EXPECT_EQ(got->passed_over, c.passed_over(f)) << c.name;
        struct stat info {};
        // lstat is used so that a symbolic link is checked as a link and not followed.
        ASSERT_EQ(::lstat(got->path.c_str(), &info), 0) << c.name;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << c.name;
    }
    EXPECT_FALSE(fs::exists(Folders("runtime-folder-gone").base / "gone"));
}

TEST(RuntimeFolder, TheLogNoteNamesWhereTheSocketsWent) {
    Folders f("runtime-folder-note");
    // The note is empty when nothing was passed over. Otherwise it gives the reasons, then ";
    // sockets are in" and the chosen path.
    EXPECT_EQ(qm::runtime_folder_note(*qm::choose_runtime_folder()), "");
    ::chmod(f.shared.c_str(), 0755);
    EXPECT_EQ(qm::runtime_folder_note(*qm::choose_runtime_folder()),
              not_private(f.shared) + "; sockets are in " + f.own_run.string());
}

// With APPDATA unset no fallback remains, so the call fails and its error gives the reason for
// each skipped folder, here only the shared one.
TEST(RuntimeFolder, WithoutAnyPrivateFolderEveryReasonIsGiven) {
    Folders f("runtime-folder-none");
    f.env.set("APPDATA", std::nullopt);
    fs::create_directory(f.shared);
    ::chmod(f.shared.c_str(), 0755);
    auto got = qm::choose_runtime_folder();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), not_private(f.shared));
}

// The relay applies the same order: with the shared folder taken it finds the program in its own.
TEST(RuntimeFolder, TheRelayFollowsTheProgramPastAPlantedFolder) {
    Folders f("runtime-folder-relay");
    fs::create_directory(f.shared);
    ::chmod(f.shared.c_str(), 0755);
    auto folder = qm::choose_runtime_folder();
    ASSERT_TRUE(folder) << folder.error();
    ASSERT_EQ(folder->path, f.own_run);
    // The server listens at the default profile's socket inside own_run, where the relay must find
    // it on its own.
    qm::test::CaptureServer server(qm::agent_socket::socket_path(folder->path.string(), "default"));
    auto child = qm::test::run_child(qm::test::relay_args({"claude"}), R"({"hook_event_name":"Stop"})");
    EXPECT_EQ(WEXITSTATUS(child.status), 0);
    auto line = server.take(2000);
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->starts_with(R"({"cli":"claude")")) << *line;
}

}  // namespace
