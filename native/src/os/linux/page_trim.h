#pragma once
// The nearest Linux has to emptying a process's working set. Without swap, anonymous memory stays
// where it is; what can go are file pages: the program's own mappings of library code and read-only
// data are dropped from its page tables (the pages stay in the page cache, so touching them again
// costs a minor fault, as after a trim on Windows), and other processes of the tree are asked to
// page out what only they map.
#include <cstdint>
#include <string_view>
#include <vector>

namespace qm::os::linux_shell {

struct PageRange {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    bool operator==(const PageRange&) const = default;
};

// From the text of /proc/self/smaps: private, non-writable mappings of libraries or the program
// (`exe`, the resolved path of /proc/self/exe) that hold no page of their own (no copy made on
// write, not locked). Dropping those loses nothing: every page reads back from its file.
std::vector<PageRange> clean_file_ranges(std::string_view smaps, std::string_view exe);

// Drops the own clean file ranges from the page tables; answers the bytes advised.
std::uint64_t drop_own_file_pages();

// Asks the kernel to page out process `id`'s memory where it can; false when it may not.
bool page_out_process(std::uint32_t id);

}  // namespace qm::os::linux_shell
