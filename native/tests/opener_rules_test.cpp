/*
 * Checks the rules applied to links and paths handed to other programs. mailto_without_attachments
 * strips attachment fields from mailto links. revealable_path accepts a path only when it
 * resolves, through links and dot segments, to an existing entry inside one of the given roots.
 * reveal_roots builds that root list from the profile folder, an optional downloads folder and an
 * optional home folder. Each test is a table of inputs and expected answers, run against real
 * folders and symbolic links made under a fresh directory.
 */
#include "shell/opener_rules.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "fakes/test_app.h"

namespace {

namespace fs = std::filesystem;
using qm::mailto_without_attachments;
using qm::revealable_path;

TEST(MailtoAttachments, FileFieldsAreDropped) {
    // Field names are matched ignoring case and after percent-decoding, even with an encoded
    // trailing space. Only the whole names attach, attachment and attachments are removed, with or
    // without a value. Empty fields vanish, whether left by the removal or already there, and a
    // query emptied this way loses its question mark. Links of other schemes come back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"mailto:a@example.com?subject=Hi&attach=/etc/passwd&body=x", "mailto:a@example.com?subject=Hi&body=x"},
        {"mailto:a@example.com?attach=/etc/passwd", "mailto:a@example.com"},
        {"mailto:a@example.com?attachment=file:///home/u/.ssh/id_ed25519", "mailto:a@example.com"},
        {"mailto:a@example.com?Attachments=a&ATTACH=b&cc=c", "mailto:a@example.com?cc=c"},
        {"MAILTO:a@example.com?body=1&attach=x", "MAILTO:a@example.com?body=1"},
        // Encoded names are what the mail program decodes.
        {"mailto:a@example.com?%61ttach=/etc/shadow&subject=s", "mailto:a@example.com?subject=s"},
        {"mailto:a@example.com?%41TTACHMENT%20=/x", "mailto:a@example.com"},
        {"mailto:a@example.com?attach", "mailto:a@example.com"},
        // Values that mention the word stay, as do fields that only start with it.
        {"mailto:a@example.com?subject=attach=me&attached=1", "mailto:a@example.com?subject=attach=me&attached=1"},
        {"mailto:a@example.com?subject=x&&body=y", "mailto:a@example.com?subject=x&body=y"},
        {"mailto:a@example.com", "mailto:a@example.com"},
        {"https://example.com/?attach=/etc/passwd", "https://example.com/?attach=/etc/passwd"},
        {"tel:+49?attach=x", "tel:+49?attach=x"},
    };
    for (auto [url, expected] : cases) EXPECT_EQ(mailto_without_attachments(url), expected) << url;
}

// Builds profile and Downloads folders as roots beside an outside folder. A link in Downloads
// points out and a link in outside points in, so a link's landing place and its location disagree
// about scope.
struct RevealFolders {
    fs::path base = qm::test::fresh_dir("reveal");
    fs::path profile = base / "profile";
    fs::path downloads = base / "Downloads";
    fs::path outside = base / "outside";

    RevealFolders() {
        for (const fs::path& dir : {profile / "logs", downloads, outside}) fs::create_directories(dir);
        for (const fs::path& file : {profile / "logs" / "quillmarch.log", downloads / "a.txt", outside / "secret"})
            std::ofstream(file) << "x";
        fs::create_symlink(outside / "secret", downloads / "link-out");
        fs::create_symlink(downloads / "a.txt", outside / "link-in");
    }
    // Only profile and downloads are roots; outside never is, and the roots are passed as built,
    // not in canonical form.
    std::vector<fs::path> roots() const { return {profile, downloads}; }
};

TEST(RevealScope, OwnFilesOnlyWithOneAnswerForTheRest) {
    RevealFolders f;
    // The table shows several rules. Paths are resolved on the real file system, so a dot-dot
    // after a missing folder fails rather than cancelling in the text. A link counts by where it
    // lands, not where it sits. The roots themselves, anything outside them, relative paths and
    // the empty path are all refused.
    const std::pair<fs::path, std::optional<fs::path>> cases[] = {
        {f.downloads / "a.txt", f.downloads / "a.txt"},
        {f.profile / "logs" / "quillmarch.log", f.profile / "logs" / "quillmarch.log"},
        {f.profile / "logs", f.profile / "logs"},
        {f.downloads / "sub" / ".." / "a.txt", std::nullopt},  // a missing folder on the way
        {f.profile / "logs" / ".." / ".." / "Downloads" / "a.txt", f.downloads / "a.txt"},
        {f.outside / "link-in", f.downloads / "a.txt"},
        {f.downloads / "link-out", std::nullopt},
        {f.downloads / ".." / "outside" / "secret", std::nullopt},
        {f.outside / "secret", std::nullopt},
        {f.downloads / "missing.txt", std::nullopt},
        {f.downloads, std::nullopt},
        {f.profile, std::nullopt},
        {"/etc/shadow", std::nullopt},
        {"/proc/self/environ", std::nullopt},
        {"/", std::nullopt},
        {"Downloads/a.txt", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [path, expected] : cases) {
        auto answer = revealable_path(path.string(), f.roots());
        if (expected) {
            ASSERT_TRUE(answer) << path << ": " << answer.error();
            // Accepted answers are the fully resolved path, so they are compared with the
            // canonical form of the expected one.
            EXPECT_EQ(*answer, fs::canonical(*expected)) << path;
        } else {
            ASSERT_FALSE(answer) << path;
            // Missing and out-of-scope paths give the very same error text in every refused row.
            EXPECT_EQ(answer.error(), "path not found") << path;
        }
    }
}

// Roots are resolved as well. A root given as a link to Downloads still admits its files, and a
// root that does not exist does not stop the others from matching. An empty root list admits
// nothing.
TEST(RevealScope, RootsThatAreLinksOrMissing) {
    RevealFolders f;
    fs::create_symlink(f.downloads, f.base / "dl-link");
    const std::vector<fs::path> linked{f.base / "dl-link", f.base / "gone"};
    EXPECT_EQ(revealable_path((f.downloads / "a.txt").string(), linked).value_or(""),
              fs::canonical(f.downloads / "a.txt"));
    EXPECT_FALSE(revealable_path((f.outside / "secret").string(), linked));
    EXPECT_FALSE(revealable_path((f.downloads / "a.txt").string(), {}));
}

TEST(RevealScope, ADownloadsFolderThatIsTheHomeFolderIsNoRoot) {
    fs::path base = qm::test::fresh_dir("reveal-roots");
    fs::path home = base / "home";
    fs::create_directories(home / "Downloads");
    fs::create_symlink(home, base / "home-link");
    using Roots = std::vector<fs::path>;
    // reveal_roots keeps the profile path first. It adds the downloads folder in canonical form
    // only when one is given and it is neither the home folder nor an ancestor of it, compared
    // after resolving dots and links. The file system root counts as such an ancestor, and an
    // absent home still lets Downloads in.
    const std::tuple<std::optional<fs::path>, std::optional<fs::path>, Roots> cases[] = {
        {home / "Downloads", home, Roots{"/p", fs::canonical(home / "Downloads")}},
        {home / "Downloads", std::nullopt, Roots{"/p", fs::canonical(home / "Downloads")}},
        {home, home, Roots{"/p"}},
        {home / ".", home, Roots{"/p"}},
        {base / "home-link", home, Roots{"/p"}},
        {base, home, Roots{"/p"}},
        {fs::path("/"), home, Roots{"/p"}},
        {std::nullopt, home, Roots{"/p"}},
    };
    for (const auto& [downloads, own_home, expected] : cases)
        EXPECT_EQ(qm::reveal_roots("/p", downloads, own_home), expected) << downloads.value_or("(none)");
}

}  // namespace
