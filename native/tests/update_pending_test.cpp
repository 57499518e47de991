/*
 * Tests the pending-update store. parse_cached must accept only well-formed version/server
 * records. store_update must write the installer and the pending.json record, which
 * read_pending_update reads back. Missing or damaged records must read as none. A failed store
 * must name the system error. remove_dir_quietly must not fail on missing paths.
 * update_io::replace_file, under concurrent writers, must leave one writer's complete content and
 * no temporary files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "fakes/test_app.h"
#include "fakes/update_signing.h"
#include "update/pending.h"
#include "update/replace_file.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

TEST(Cached, ParsesRecordsStrictly) {
    // Accepted: an object with string version and server in any order, with extra fields ignored
    // even when they hold duplicate keys, or a two-element array. Refused: a missing or null
    // server, a non-string version, a duplicated top-level key, an array of the wrong length, a
    // bare string, truncated JSON and empty text.
    const std::pair<const char*, std::optional<std::pair<std::string, std::string>>> cases[] = {
        {R"({"version":"0.1.18","server":"https://h"})", std::pair{"0.1.18", "https://h"}},
        {R"({"server":"https://h","version":"0.1.18","extra":[1,{"a":1,"a":2}]})", std::pair{"0.1.18", "https://h"}},
        {R"(["0.1.18","https://h"])", std::pair{"0.1.18", "https://h"}},
        {R"({"version":"0.1.18"})", std::nullopt},
        {R"({"version":"0.1.18","server":null})", std::nullopt},
        {R"({"version":18,"server":"https://h"})", std::nullopt},
        {R"({"version":"0.1.18","server":"https://h","version":"0.1.19"})", std::nullopt},
        {R"(["0.1.18"])", std::nullopt},
        {R"(["0.1.18","https://h","x"])", std::nullopt},
        {R"("0.1.18")", std::nullopt},
        {R"({"version":"0.1.18","server":"https://h")", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, want] : cases) {
        auto got = parse_cached(text);
        ASSERT_EQ(got.has_value(), want.has_value()) << text;
        if (got) {
            EXPECT_EQ(got->version, want->first) << text;
            EXPECT_EQ(got->server, want->second) << text;
        }
    }
}

TEST(Cached, StoresInstallerAndRecordAndReadsThemBack) {
    // The two trailing folders lie below the fresh directory and so do not exist yet. The store
    // must create them to succeed.
    fs::path folder = test::fresh_dir("pending") / "profile" / "update";
    std::string installer = "installer bytes";
    auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(installer.data()), installer.size());
    ASSERT_TRUE(store_update(folder, bytes, Cached{"0.1.18", "https://chat.example.org/app/"}));
    // The record must be these exact bytes: compact JSON with version before server.
    EXPECT_EQ(test::read_file_text(folder / "pending.json"),
              R"({"version":"0.1.18","server":"https://chat.example.org/app/"})");
    EXPECT_EQ(test::read_file_text(folder / "setup.exe"), installer);
    // No temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
    auto back = read_pending_update(folder);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->server, "https://chat.example.org/app/");
}

TEST(Cached, UnreadableOrMissingRecordsAreNone) {
    fs::path folder = test::fresh_dir("pending-bad") / "update";
    EXPECT_FALSE(read_pending_update(folder));  // no folder
    // A directory where the record file belongs must read as none, not as an error.
    fs::create_directories(folder / "pending.json");
    EXPECT_FALSE(read_pending_update(folder));  // a folder where the file should be
    fs::remove(folder / "pending.json");
    // Truncated JSON is also none.
    test::write_file_text(folder / "pending.json", "{\"version\":");
    EXPECT_FALSE(read_pending_update(folder));
}

TEST(Cached, StoreFailureNamesTheSystemError) {
    fs::path base = test::fresh_dir("pending-fail");
    // A regular file takes the folder's path, so creating the folder fails and the store must
    // report it.
    test::write_file_text(base / "update", "a file in the folder's place");
    std::string installer = "x";
    auto result = store_update(base / "update", std::span(reinterpret_cast<const std::uint8_t*>(installer.data()), 1),
                               Cached{"0.1.18", "https://h"});
    ASSERT_FALSE(result);
    // The message must carry the OS error code in the form " (os error N)".
    EXPECT_NE(result.error().find(" (os error "), std::string::npos) << result.error();
}

TEST(RemoveDirQuietly, RemovesEverythingAndIgnoresErrors) {
    fs::path folder = test::fresh_dir("remove") / "update";
    fs::create_directories(folder / "deep" / "er");
    test::write_file_text(folder / "deep" / "er" / "f", "x");
    // Removes a nested tree with files in it.
    remove_dir_quietly(folder);
    EXPECT_FALSE(fs::exists(folder));
    // A path that no longer exists and an empty path must both return without failing.
    remove_dir_quietly(folder);  // missing: nothing happens
    remove_dir_quietly("");
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// Six threads each write 256 KiB of a single distinct letter to one target, in each of five
// rounds. Any mixing would show up as two letters in the result.
TEST(ReplaceFile, ConcurrentWritersNeverMixTheirBytes) {
    fs::path target = test::fresh_dir("replace-race") / "setup.exe";
    constexpr int writers = 6;
    std::vector<std::string> contents;
    for (int i = 0; i < writers; ++i) contents.push_back(std::string(256 * 1024, char('a' + i)));
    for (int round = 0; round < 5; ++round) {
        std::vector<std::thread> threads;
        // Atomic because every writer thread may increment it.
        std::atomic<int> failures{0};
        for (int i = 0; i < writers; ++i)
            threads.emplace_back([&, i] {
                auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(contents[i].data()), contents[i].size());
                if (!update_io::replace_file(target, bytes)) ++failures;
            });
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(failures.load(), 0);
        std::string got = test::read_file_text(target);
        // The result must equal one writer's full content exactly.
        EXPECT_TRUE(std::find(contents.begin(), contents.end(), got) != contents.end()) << "mixed bytes";
        // Only the target may remain; no temporary file from any writer.
        EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
    }
}

}  // namespace
}  // namespace qm
