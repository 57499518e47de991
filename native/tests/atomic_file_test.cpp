/*
 * Checks the atomic write helpers. The temporary path swaps the last extension for ".tmp", or adds
 * ".tmp" when there is none. A write replaces the target's bytes and leaves it readable and
 * writable by the owner only. No temporary file is left behind, whether the rename works or fails.
 * A failure leaves the target as it was and reports the system's message with its error number.
 */
#include "lib/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "fakes/test_app.h"
#include "fakes/test_text.h"

namespace {

using qm::test::read_text;
namespace fs = std::filesystem;
using qm::atomic_temp_path;
using qm::write_file_atomic;

TEST(AtomicFile, TemporaryNameReplacesTheExtension) {
    const struct {
        const char* target;
        const char* temp;
    } cases[] = {
        {"/d/settings.json", "/d/settings.tmp"},
        {"/d/window.json", "/d/window.tmp"},
        {"/d/update/setup.exe", "/d/update/setup.tmp"},
        {"/d/pending.json", "/d/pending.tmp"},
        {"/d/README", "/d/README.tmp"},
        {"/d/archive.tar.gz", "/d/archive.tar.tmp"},
        {"/d/.hidden", "/d/.hidden.tmp"},
    };
    for (const auto& c : cases) EXPECT_EQ(atomic_temp_path(c.target), fs::path(c.temp)) << c.target;
}

TEST(AtomicFile, ReplacesTheTargetOwnerOnlyAndLeavesNoTemporaryFile) {
    const auto dir = qm::test::fresh_dir("atomic-replace");
    const auto target = dir / "window.json";
    {
        std::ofstream old(target);
        old << "old content that is longer than the new one";
    }
    ::chmod(target.c_str(), 0644);
    // The length constructor keeps the embedded NUL, so the test checks that the bytes are written
    // exactly. The new content is also shorter than the old, so leftover old text would show.
    const std::string bytes("{\"x\":1}\0tail", 12);
    ASSERT_TRUE(write_file_atomic(target, bytes));
    EXPECT_EQ(read_text(target), bytes);
    // The target was 0644 before the write, so the 0600 result shows the write sets the mode
    // itself.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(dir / "window.tmp"));

    // A temporary file left by an earlier crash, readable by others, is neither kept nor trusted.
    {
        std::ofstream stale(dir / "window.tmp");
        stale << "stale stale stale stale stale stale stale stale";
    }
    ::chmod((dir / "window.tmp").c_str(), 0666);
    // Writing empty content proves that none of the stale text survives. The 0600 mode shows the
    // stale file's 0666 mode was not carried over.
    ASSERT_TRUE(write_file_atomic(target, ""));
    EXPECT_EQ(read_text(target), "");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(dir / "window.tmp"));
}

TEST(AtomicFile, FailuresKeepTheTargetAndReportTheSystemText) {
    const auto dir = qm::test::fresh_dir("atomic-fail");
    auto missing = write_file_atomic(dir / "gone" / "settings.json", "{}");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

    // A folder in the target's place makes the rename fail after the temporary file was written.
    const auto target = dir / "pending.json";
    // A folder with something inside cannot be replaced by a rename, so the write fails only at
    // its last step.
    fs::create_directories(target / "inside");
    auto blocked = write_file_atomic(target, "{\"version\":\"1.2.3\"}");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), "Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    // The temporary file was written before the rename failed, so this shows it is removed on
    // failure too.
    EXPECT_FALSE(fs::exists(dir / "pending.tmp"));
}

}  // namespace
