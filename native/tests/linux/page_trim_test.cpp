/*
 * Tests two page-trimming functions. clean_file_ranges picks address ranges out of smaps text; the
 * first test feeds it text built one entry at a time by `mapping`. drop_own_file_pages acts on
 * this process's own mappings. Its test maps one temporary file twice, reads one copy and writes
 * the other, then uses resident_kb on /proc/self/smaps. Only the read copy must lose its resident
 * pages, and both copies must still read back the same bytes.
 */
#include "os/linux/page_trim.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using qm::os::linux_shell::clean_file_ranges;
using qm::os::linux_shell::drop_own_file_pages;
using qm::os::linux_shell::PageRange;

// Rss and VmFlags are fixed; only the header, Anonymous and Locked vary. An `anonymous` of "4"
// gives "Anonymous:      4 kB".
std::string mapping(std::string_view head, std::string_view anonymous, std::string_view locked = "0") {
    return std::string(head) + "\nRss:                 120 kB\nAnonymous:      " + std::string(anonymous) +
           " kB\nLocked:         " + std::string(locked) + " kB\nVmFlags: rd ex mr mw me\n";
}

TEST(CleanFileRanges, TakesOnlyUnwrittenReadOnlyLibraryMappings) {
    std::string smaps =
        mapping("1000-3000 r-xp 00000000 08:01 11 /usr/lib/libQt6Core.so.6.4.2", "0") +     // code: taken
        mapping("3000-4000 r--p 00002000 08:01 11 /usr/lib/libQt6Core.so.6.4.2", "4") +     // relocated: kept
        mapping("4000-5000 r--p 00003000 08:01 11 /usr/lib/libQt6Core.so.6.4.2", "0") +     // read-only data: taken
        mapping("5000-6000 rw-p 00004000 08:01 11 /usr/lib/libQt6Core.so.6.4.2", "0") +     // writable: kept
        mapping("6000-7000 r--s 00000000 08:01 12 /usr/lib/libshared.so", "0") +            // shared: kept
        mapping("7000-8000 r--p 00000000 08:01 13 /usr/share/fonts/DejaVuSans.ttf", "0") +  // not a library
        mapping("8000-9000 r-xp 00000000 00:00 0 ", "0") +                                  // anonymous code
        mapping("9000-a000 r-xp 00000000 08:01 14 /opt/q/quillmarch", "0") +                // the program
        mapping("a000-b000 r-xp 00000000 08:01 15 /usr/lib/libgone.so (deleted)", "0") +    // replaced on disk
        mapping("b000-c000 r-xp 00000000 08:01 16 /usr/lib/libpinned.so", "0", "4") +       // locked
        mapping("c000-d000 r-xp 00000000 08:01 17 /usr/lib/libsodium.so", "0");             // last one
    // The ranges taken are private, read-only mappings with no anonymous or locked kilobytes,
    // belonging to a .so file or to the program path passed in. The last entry shows the final
    // mapping is counted even with no header after it.
    EXPECT_EQ(clean_file_ranges(smaps, "/opt/q/quillmarch"),
              (std::vector<PageRange>{{0x1000, 0x3000}, {0x4000, 0x5000}, {0x9000, 0xa000}, {0xc000, 0xd000}}));
    // Empty text, or text with no header line, gives no ranges.
    EXPECT_TRUE(clean_file_ranges("", "").empty());
    EXPECT_TRUE(clean_file_ranges("garbage\nRss: 1 kB\n", "").empty());
}

// Resident kilobytes of the own mapping that starts at `start`, from /proc/self/smaps.
long resident_kb(const void* start) {
    std::ifstream in("/proc/self/smaps");
    std::string line;
    char head[32];
    // A start of 0x7f00 gives the prefix "7f00-": lowercase hex with no leading zeros, the form
    // smaps headers use.
    std::snprintf(head, sizeof head, "%lx-", reinterpret_cast<unsigned long>(start));
    bool inside = false;
    while (std::getline(in, line)) {
        // A header starts with a hex digit and has a '-' before its first blank. Each header
        // resets `inside`, so an Rss line counts only under the wanted mapping.
        if (line.find('-') != std::string::npos && line.find(' ') > line.find('-') && std::isxdigit(line[0]))
            inside = line.starts_with(head);
        else if (inside && line.starts_with("Rss:"))
            return std::stol(line.substr(4));
    }
    // -1 means no mapping starting at `start` was found.
    return -1;
}

TEST(DropOwnFilePages, UnmapsUnwrittenLibraryPagesAndKeepsEverythingElse) {
    const std::size_t size = 64 * 4096;
    // The ".so" name makes the mapping look like a library, and the pid keeps concurrent runs from
    // sharing a file.
    auto path = std::filesystem::temp_directory_path() / ("libqm-trim-" + std::to_string(::getpid()) + ".so");
    {
        std::ofstream out(path, std::ios::binary);
        for (std::size_t i = 0; i < size; ++i) out.put(char(i * 7));
    }
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The file is mapped privately twice: `clean` can only be read, while writes to `written` get
    // private copies of its pages.
    auto* clean = static_cast<unsigned char*>(::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0));
    auto* written = static_cast<unsigned char*>(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0));
    ::close(fd);
    ASSERT_NE(clean, MAP_FAILED);
    ASSERT_NE(written, MAP_FAILED);
    unsigned sum = 0;
    // Reading one byte per page faults all 64 pages of `clean` in; the sum is kept to compare
    // after the drop.
    for (std::size_t i = 0; i < size; i += 4096) sum += clean[i];
    // After every byte is written, each page of `written` is a private anonymous copy, which the
    // trimmer must keep.
    std::memset(written, 0x5a, size);
    ASSERT_GT(resident_kb(clean), 0);

    // Greater than size − 1 means at least all 262144 bytes of `clean` are reported dropped.
    EXPECT_GT(drop_own_file_pages(), size - 1);

    EXPECT_EQ(resident_kb(clean), 0);
    // 64 pages of 4096 bytes is 256 kB, still resident.
    EXPECT_EQ(resident_kb(written), long(size / 1024));
    unsigned again = 0;
    // Reading `clean` again faults its pages back in from the file and must give the same sum.
    for (std::size_t i = 0; i < size; i += 4096) again += clean[i];
    EXPECT_EQ(again, sum);
    for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(written[i], 0x5a);
    ::munmap(clean, size);
    ::munmap(written, size);
    std::filesystem::remove(path);
}

}  // namespace
