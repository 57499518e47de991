/*
 * Reads the CPU time and memory of a process from its /proc files. stat_times takes the user and
 * system tick counts from a stat line, and usage converts them to 100-nanosecond units. usage also
 * adds resident and private memory, read through kib_field_bytes from status and, where readable,
 * from smaps_rollup. Each part can be missing without the other: CPU time stays default when stat
 * cannot be parsed, and memory is nullopt when a needed field is absent.
 */
#include "os/linux/proc_stats.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <string>

#include "lib/text_file.h"

namespace qm::os::linux_shell {

namespace {

constexpr std::uint64_t INTERVALS_PER_SECOND = 10'000'000;  // 100-nanosecond units

template <class T>
std::optional<T> parse_number(std::string_view text) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Skips leading blanks and returns the next space-delimited token, leaving rest just past it. It
// returns empty, with rest cleared, when only blanks remain.
std::string_view next_token(std::string_view& rest) {
    const std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(start);
    const std::size_t end = std::min(rest.find(' '), rest.size());
    const std::string_view token = rest.substr(0, end);
    rest.remove_prefix(end);
    return token;
}

std::filesystem::path proc_file(std::uint32_t pid, const char* name) {
    return std::filesystem::path("/proc") / std::to_string(pid) / name;
}

// Memory that only this process holds, resident or swapped out. smaps_rollup needs the same access
// as a debugger; where the engine's sandbox denies it, the anonymous pages of status stand in.
std::optional<std::uint64_t> private_bytes(std::uint32_t pid, std::string_view status) {
    if (auto rollup = read_text_file(proc_file(pid, "smaps_rollup"))) {
        const auto clean = kib_field_bytes(*rollup, "Private_Clean");
        const auto dirty = kib_field_bytes(*rollup, "Private_Dirty");
        // Both private fields are required; SwapPss alone may be absent, and then it counts as 0.
        if (clean && dirty) {
            const auto swapped = kib_field_bytes(*rollup, "SwapPss");
            return *clean + *dirty + swapped.value_or(0);
        }
    }
    const auto anonymous = kib_field_bytes(status, "RssAnon");
    if (!anonymous) return std::nullopt;
    return *anonymous + kib_field_bytes(status, "VmSwap").value_or(0);
}

std::optional<ProcessMemory> memory_of(std::uint32_t pid) {
    const auto status = read_text_file(proc_file(pid, "status"));
    if (!status) return std::nullopt;
    // Ended processes that were not yet waited for have no memory left and no VmRSS line.
    const auto resident = kib_field_bytes(*status, "VmRSS");
    if (!resident) return std::nullopt;
    const auto own = private_bytes(pid, *status);
    if (!own) return std::nullopt;
    return ProcessMemory{*resident, *own};
}

}  // namespace

std::optional<StatTimes> stat_times(std::string_view line) {
    const std::size_t name_end = line.rfind(')');
    if (name_end == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(name_end + 1);
    // Drops the trailing newline so the last token parses as a number.
    if (const std::size_t feed = rest.find('\n'); feed != std::string_view::npos) rest = rest.substr(0, feed);
    // After the name: state, parent, ..., user time (the 12th) and system time (the 13th).
    std::string_view tokens[13];
    // Fewer than 13 tokens means the line is cut short, so no times are given.
    for (auto& token : tokens) {
        token = next_token(rest);
        if (token.empty()) return std::nullopt;
    }
    const auto user = parse_number<std::uint64_t>(tokens[11]);
    const auto system = parse_number<std::uint64_t>(tokens[12]);
    if (!user || !system) return std::nullopt;
    return StatTimes{*user, *system};
}

// Takes the first line named exactly name followed by a colon, so "Rss" does not match "RssAnon:".
// That line must end in " kB", and a malformed line gives nullopt rather than a later match. For
// example, "VmRSS:   1234 kB" gives 1234 × 1024 = 1,263,616.
std::optional<std::uint64_t> kib_field_bytes(std::string_view text, std::string_view name) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!line.starts_with(name) || line.substr(name.size(), 1) != ":") continue;
        line.remove_prefix(name.size() + 1);
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos) return std::nullopt;
        line.remove_prefix(start);
        if (!line.ends_with(" kB")) return std::nullopt;
        line.remove_suffix(3);
        const auto kib = parse_number<std::uint64_t>(line);
        if (!kib) return std::nullopt;
        return *kib * 1024;
    }
    return std::nullopt;
}

std::optional<ProcessUsage> LinuxProcStats::usage(std::uint32_t pid) {
    const auto stat_line = read_text_file(proc_file(pid, "stat"));
    if (!stat_line) return std::nullopt;
    ProcessUsage usage;
    if (const auto fields = stat_times(*stat_line)) {
        // Read once for the process; when sysconf fails, cpu_time is left unset instead of
        // dividing by zero or by a negative number.
        static const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
        // For example, 250 ticks at 100 per second gives 250 × 10,000,000 / 100 = 25,000,000
        // intervals, or 2.5 seconds. Multiplying before dividing keeps the fractions of a second.
        if (ticks_per_second > 0)
            usage.cpu_time =
                (fields->user_ticks + fields->system_ticks) * INTERVALS_PER_SECOND / std::uint64_t(ticks_per_second);
    }
    usage.memory = memory_of(pid);
    return usage;
}

unsigned LinuxProcStats::logical_processors() {
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    // Gives 0 when the count cannot be read.
    return online > 0 ? unsigned(online) : 0;
}

}  // namespace qm::os::linux_shell
