#include "os/linux/page_trim.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <optional>
#include <string>

#include "lib/text_file.h"

namespace qm::os::linux_shell {

namespace {

// A process that ended meanwhile reads as empty.
std::string read_all(const std::string& path) { return read_text_file(path, 256u << 20).value_or(std::string()); }

bool parse_hex(std::string_view text, std::uintptr_t& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// "7f..-7f.. r-xp 00000000 08:01 1234   /usr/lib/x.so" → range, permissions and path.
struct MapLine {
    PageRange range;
    std::string_view perms;
    std::string_view path;
};

std::optional<MapLine> parse_map_line(std::string_view line) {
    auto dash = line.find('-');
    auto space = line.find(' ');
    if (dash == std::string_view::npos || space == std::string_view::npos || dash > space) return std::nullopt;
    MapLine out;
    if (!parse_hex(line.substr(0, dash), out.range.start) ||
        !parse_hex(line.substr(dash + 1, space - dash - 1), out.range.end))
        return std::nullopt;
    out.perms = line.substr(space + 1, 4);
    // Offset, device and inode come before the path.
    std::size_t at = space + 1;
    for (int field = 0; field < 4 && at != std::string_view::npos; ++field) at = line.find(' ', at + 1);
    if (at != std::string_view::npos) {
        at = line.find_first_not_of(' ', at);
        if (at != std::string_view::npos) out.path = line.substr(at);
    }
    return out;
}

// Libraries are mapped once at load and stay: their ranges cannot turn into someone's heap between
// reading the list and the advice. Other file mappings (fonts, data files) may be unmapped and the
// addresses reused at any moment, so they are left alone.
bool is_library(std::string_view path, std::string_view exe) {
    if (path.empty() || path.front() != '/' || path.ends_with(" (deleted)")) return false;
    if (!exe.empty() && path == exe) return true;
    auto name = path.substr(path.rfind('/') + 1);
    return name.ends_with(".so") || name.find(".so.") != std::string_view::npos;
}

bool field_is_zero(std::string_view line, std::string_view name) {
    if (!line.starts_with(name)) return true;
    auto digits = line.substr(name.size());
    auto at = digits.find_first_not_of(' ');
    return at != std::string_view::npos && digits.substr(at).starts_with("0 ");
}

}  // namespace

std::vector<PageRange> clean_file_ranges(std::string_view smaps, std::string_view exe) {
    std::vector<PageRange> ranges;
    std::optional<MapLine> current;
    bool clean = false;
    auto finish = [&] {
        if (current && clean) ranges.push_back(current->range);
        current.reset();
    };
    while (!smaps.empty()) {
        auto end = smaps.find('\n');
        std::string_view line = smaps.substr(0, end);
        smaps = end == std::string_view::npos ? std::string_view() : smaps.substr(end + 1);
        if (auto map = parse_map_line(line)) {
            finish();
            current = map;
            // Private and not writable; executable or not.
            clean = map->perms.size() == 4 && map->perms[0] == 'r' && map->perms[1] == '-' && map->perms[3] == 'p' &&
                    is_library(map->path, exe);
            continue;
        }
        if (!current || !clean) continue;
        // A page copied on write (relocations made before the range was sealed) exists nowhere
        // else; a locked range must stay.
        if (!field_is_zero(line, "Anonymous:") || !field_is_zero(line, "Locked:")) clean = false;
    }
    finish();
    return ranges;
}

std::uint64_t drop_own_file_pages() {
    std::error_code error;
    std::string exe = std::filesystem::read_symlink("/proc/self/exe", error).string();
    std::uint64_t advised = 0;
    for (PageRange range : clean_file_ranges(read_all("/proc/self/smaps"), exe)) {
        if (::madvise(reinterpret_cast<void*>(range.start), range.end - range.start, MADV_DONTNEED) == 0)
            advised += range.end - range.start;
    }
    return advised;
}

bool page_out_process(std::uint32_t id) {
#if defined(SYS_pidfd_open) && defined(SYS_process_madvise)
    int fd = int(::syscall(SYS_pidfd_open, pid_t(id), 0));
    if (fd < 0) return false;
    std::string maps = read_all("/proc/" + std::to_string(id) + "/maps");
    std::vector<iovec> ranges;
    std::string_view rest = maps;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        if (auto map = parse_map_line(rest.substr(0, end)); map && map->path != "[vsyscall]")
            ranges.push_back({reinterpret_cast<void*>(map->range.start), map->range.end - map->range.start});
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    bool any = false;
    // One range at a time: a range the kernel refuses (special mappings) must not stop the rest.
    for (iovec& range : ranges) any |= ::syscall(SYS_process_madvise, fd, &range, 1, MADV_PAGEOUT, 0) >= 0;
    ::close(fd);
    return any;
#else
    (void)id;
    return false;
#endif
}

}  // namespace qm::os::linux_shell
