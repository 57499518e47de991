// The profile's own folders are closed to other users, whoever creates them.
#include "lib/private_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "diag/log.h"
#include "fakes/test_app.h"
#include "update/pending.h"

namespace {

namespace fs = std::filesystem;
using qm::test::TestApp;

// Masks off set-id and sticky bits so the comparison with owner_all checks only the read, write
// and execute bits.
fs::perms mode_of(const fs::path& dir) { return fs::status(dir).permissions() & fs::perms::all; }

// Sets a mask that would leave new folders readable by group and others, and restores the previous
// mask when it goes out of scope. Owner-only results under it show the modes are set by the code
// itself.
struct Umask {
    mode_t saved = ::umask(022);
    ~Umask() { ::umask(saved); }
};

TEST(PrivateFolders, EveryProfileFolderIsOwnerOnly) {
    Umask everyone_may_read;
    // Each case makes a folder through a different part of the program and returns it. The loop
    // then expects mode 0700.
    const struct {
        const char* name;
        std::function<fs::path(TestApp&)> make;  // creates a folder, answers it
    } cases[] = {
        {"data directory with its parent",
         [](TestApp& t) {
             // create_private_dirs answers an error code that is empty on success. The parent it
             // creates on the way gets owner-only mode too, not only the last folder.
             const fs::path dir = t.states.profile.dir.parent_path().parent_path() / "fresh" / "Quillmarch" / "work";
             EXPECT_FALSE(qm::create_private_dirs(dir));
             EXPECT_EQ(mode_of(dir.parent_path()), fs::perms::owner_all);
             return dir;
         }},
        {"data directory left open by an earlier version",
         [](TestApp& t) {
             // A folder that already exists with mode 0755 is tightened, not left as found.
             fs::permissions(t.states.profile.dir, fs::perms(0755));
             EXPECT_FALSE(qm::create_private_dirs(t.states.profile.dir));
             return t.states.profile.dir;
         }},
        {"logs from the first log line",
         [](TestApp& t) {
             qm::write_log_line(t.states.diag, "info", "starting");
             return t.states.diag.logs_dir;
         }},
        {"logs from logs_open",
         [](TestApp& t) {
             EXPECT_FALSE(t.call("logs_open").error);
             return t.states.diag.logs_dir;
         }},
        {"update from a download",
         [](TestApp& t) {
             const fs::path folder = t.states.profile.dir / "update";
             const std::uint8_t installer[] = {1, 2, 3};
             EXPECT_TRUE(qm::store_update(folder, installer, qm::Cached{"0.1.18", "https://h"}));
             return folder;
         }},
    };
    for (const auto& c : cases) {
        TestApp t("private-dirs");
        // A fresh TestApp per case, so no case finds folders left by an earlier one.
        const fs::path dir = c.make(t);
        EXPECT_EQ(mode_of(dir), fs::perms::owner_all) << c.name;
    }
}

TEST(PrivateFolders, AFileInTheWayIsAnError) {
    TestApp t("private-dirs-file");
    const fs::path file = t.states.profile.dir / "taken";
    { std::ofstream(file) << "x"; }
    // A regular file in the way gives not_a_directory as an error code, and a path below that file
    // gives the same errno value.
    EXPECT_EQ(qm::create_private_dirs(file), std::make_error_code(std::errc::not_a_directory));
    EXPECT_EQ(qm::create_private_dirs(file / "below").value(), ENOTDIR);
}

}  // namespace
