/*
 * Tests the free functions behind downloads: safe_download_name reduces an offered name to one
 * plain file name, numbered_download_name inserts a counter for duplicates, reserve_download_file
 * creates the first free name in a folder, and is_server_download compares a URL's origin with the
 * server's. Each table gives a rule as inputs and expected results, and the failure message names
 * the input, so a changed rule shows up as a failed row.
 */
#include "shell/download_name.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "fakes/test_app.h"

namespace {

namespace fs = std::filesystem;
using qm::safe_download_name;

TEST(DownloadName, OnlyASafeFileNameIsLeft) {
    // Worked rows: "dir/" has an empty last part and becomes download; ".bashrc" loses its leading
    // dot; trailing dots and spaces go from "notes.txt. . "; "aux .txt" counts as a device name,
    // while com0, lpt10 and console do not.
    const std::pair<std::string, std::string> cases[] = {
        {"report.pdf", "report.pdf"},
        {"Grüße aus Köln.txt", "Grüße aus Köln.txt"},
        // Path parts, in either direction of slash.
        {"../../x", "x"},
        {"/etc/passwd", "passwd"},
        {"..\\..\\AppData\\evil.exe", "evil.exe"},
        {"a/b\\c.txt", "c.txt"},
        {"dir/", "download"},
        // Hidden files and names of nothing.
        {"", "download"},
        {".", "download"},
        {"..", "download"},
        {"...", "download"},
        {" . ", "download"},
        {".bashrc", "bashrc"},
        {"notes.txt. . ", "notes.txt"},
        // Control characters, line breaks and overrides that disguise the extension.
        {std::string("a\0b.txt", 7), "ab.txt"},
        {"line\nbreak\r.txt", "linebreak.txt"},
        {"tab\there\x7f.txt", "tabhere.txt"},
        {"c1\xc2\x85.txt", "c1.txt"},
        {"invoice\u202Etxt.exe", "invoicetxt.exe"},
        {"\u2066x\u2069.txt", "x.txt"},
        {"bad\xff\xfe.txt", "bad.txt"},
        // Characters other systems refuse in names.
        {"a<b>c:d\"e|f?g*.txt", "a_b_c_d_e_f_g_.txt"},
        // Device names, with and without extensions, in any case.
        {"CON", "_CON"},
        {"nul.txt", "_nul.txt"},
        {"Com1.log", "_Com1.log"},
        {"lpt9", "_lpt9"},
        {"aux .txt", "_aux .txt"},
        {"com0.txt", "com0.txt"},
        {"console.txt", "console.txt"},
        {"lpt10", "lpt10"},
    };
    for (const auto& [given, expected] : cases) EXPECT_EQ(safe_download_name(given), expected) << given;
}

TEST(DownloadName, LongNamesKeepTheirExtensionAndWholeCharacters) {
    std::string umlauts;
    // Each ü is two bytes in UTF-8, so 150 of them make 300 bytes.
    for (int i = 0; i < 150; ++i) umlauts += "ü";  // 300 bytes
    // With .txt the stem is cut to 196 bytes, making exactly 200. With .md the stem could take 197
    // bytes, but that would split a two-byte ü, so it stops at 196 and the name is 199. Without an
    // extension the cut is at 200 bytes, 100 whole ü, and the x goes. The 31-byte extension is not
    // kept: 200 b's remain.
    const std::pair<std::string, std::string> cases[] = {
        {std::string(300, 'a') + ".txt", std::string(196, 'a') + ".txt"},
        {umlauts + ".md", umlauts.substr(0, 196) + ".md"},
        {umlauts + "x", umlauts.substr(0, 200)},
        {std::string(300, 'b') + "." + std::string(30, 'e'), std::string(200, 'b')},
    };
    for (const auto& [given, expected] : cases) {
        std::string got = safe_download_name(given);
        EXPECT_EQ(got, expected) << given.size();
        // No result exceeds 200 bytes, whatever the input.
        EXPECT_LE(got.size(), 200u);
    }
}

TEST(DownloadName, NumberedNames) {
    // Counter 0 leaves the name unchanged; the counter goes before the last extension only, so
    // a.tar.gz becomes a.tar (1).gz, and a name without a dot gets it at the end.
    const std::tuple<const char*, unsigned, const char*> cases[] = {
        {"a.txt", 0, "a.txt"},     {"a.txt", 1, "a (1).txt"},       {"a.txt", 12, "a (12).txt"},
        {"notes", 2, "notes (2)"}, {"a.tar.gz", 1, "a.tar (1).gz"}, {"_CON", 1, "_CON (1)"},
    };
    for (auto [name, n, expected] : cases) EXPECT_EQ(qm::numbered_download_name(name, n), expected) << name << n;
}

TEST(DownloadName, ReservedFilesAreUniqueAndNeverFollowLinks) {
    fs::path base = qm::test::fresh_dir("download-reserve");
    // Neither folder level exists yet; the first reservation creates both.
    fs::path folder = base / "Downloads" / "new";
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        // Each reservation creates its file, so the next call finds the name taken and counts up.
        auto file = qm::reserve_download_file(folder, "a.txt");
        ASSERT_TRUE(file) << file.error();
        names.push_back(file->filename().string());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "a (1).txt", "a (2).txt"}));
    // A planted link under the next name is skipped, and what it points at stays untouched.
    std::ofstream(base / "target") << "keep";
    // A link at b.txt, even one pointing at an existing file, counts as taken.
    fs::create_symlink(base / "target", folder / "b.txt");
    auto file = qm::reserve_download_file(folder, "b.txt");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->filename(), "b (1).txt");
    // Still the 4 bytes of "keep": nothing was written through the link.
    EXPECT_EQ(fs::file_size(base / "target"), 4u);
    // A folder that cannot be made answers the system's text.
    std::ofstream(base / "plain") << "x";
    auto refused = qm::reserve_download_file(base / "plain" / "sub", "c.txt");
    ASSERT_FALSE(refused);
    // Error 20 is ENOTDIR: a plain file sits where a folder level must be.
    EXPECT_EQ(refused.error(), "Not a directory (os error 20)");
}

TEST(DownloadOrigin, OnlyTheServersOwnOrigin) {
    // The server may carry a path or trailing slash; the host matches in any case, and an explicit
    // 443 matches https without a port. Refused: another port, scheme or host, user info before
    // the host, file URLs, relative paths, script URLs and a server that is not a URL.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"http://127.0.0.1:8787", "http://127.0.0.1:8787/files/1/k/a.txt", true},
        {"http://127.0.0.1:8787/", "http://127.0.0.1:8787/files/1/k/a.txt", true},
        {"https://chat.example.org", "https://CHAT.example.org:443/files/x", true},
        {"https://chat.example.org/app/", "https://chat.example.org/files/x", true},
        {"http://127.0.0.1:8787", "http://127.0.0.1:8788/files/x", false},
        {"http://127.0.0.1:8787", "https://127.0.0.1:8787/files/x", false},
        {"https://chat.example.org", "https://evil.example.org/files/x", false},
        {"https://chat.example.org", "https://chat.example.org@evil.example.org/x", false},
        {"https://chat.example.org", "file:///etc/passwd", false},
        {"https://chat.example.org", "/files/x", false},
        {"https://chat.example.org", "javascript:alert(1)", false},
        {"not a server", "https://chat.example.org/files/x", false},
        {"file:///srv", "file:///srv/x", false},
    };
    for (auto [server, url, expected] : cases) EXPECT_EQ(qm::is_server_download(server, url), expected) << url;
}

}  // namespace
