/*
 * Totals memory and processor time over the program's process tree and turns successive totals
 * into a processor share. sum_tree adds each process's figures from the ProcStats source.
 * process_stats compares the new total with the sample stored in diag, then replaces it under the
 * same lock, and cpu_percent computes the share.
 */
#include "lib/process_stats.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "lib/process_tree.h"
#include "os/proc_stats.h"

namespace qm {

namespace {

struct TreeTotals {
    std::uint64_t working_set = 0;
    std::uint64_t private_bytes = 0;
    std::uint64_t cpu_time = 0;
    std::uint64_t processes = 0;
};

// A process without usage is skipped. One with only processor time adds to cpu_time but not to the
// process count, which counts processes that report memory figures.
TreeTotals sum_tree(const os::ProcessTable* processes, os::ProcStats& source) {
    TreeTotals totals;
    for (std::uint32_t pid : own_process_tree(processes)) {
        const std::optional<os::ProcessUsage> usage = source.usage(pid);
        if (!usage) continue;
        if (usage->memory) {
            totals.working_set += usage->memory->working_set;
            totals.private_bytes += usage->memory->private_bytes;
            ++totals.processes;
        }
        if (usage->cpu_time) totals.cpu_time += *usage->cpu_time;
    }
    return totals;
}

}  // namespace

std::optional<double> cpu_percent(const CpuSample* previous, const CpuSample& now, unsigned processors) {
    if (!previous) return std::nullopt;
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now.moment - previous->moment);
    // Dividing nanoseconds by 100 puts elapsed time in the same 100-nanosecond units as cpu_time.
    const double elapsed = double(nanoseconds.count()) / 100.0;
    if (elapsed <= 0) return std::nullopt;
    const double used = now.cpu_time > previous->cpu_time ? double(now.cpu_time - previous->cpu_time) : 0.0;
    // Example: 2,000,000 units used over 1,000,000 elapsed on 4 processors gives 100 * 2e6 / (1e6
    // * 4) = 50. A processor count of zero is treated as one.
    const double share = 100.0 * used / (elapsed * double(std::max(processors, 1u)));
    return std::min(share, 100.0);
}

Json process_stats(Diag& diag, const os::ProcessTable* processes, os::ProcStats* source) {
    const TreeTotals totals = source ? sum_tree(processes, *source) : TreeTotals{};
    const unsigned processors = source ? source->logical_processors() : 1;
    const CpuSample now{std::chrono::steady_clock::now(), totals.cpu_time};

    std::optional<double> share;
    {
        // Reading the previous sample and storing this one under one lock keeps two concurrent
        // calls from measuring against the same sample.
        std::lock_guard lock(diag.cpu_sample.mutex);
        share = cpu_percent(diag.cpu_sample.value.get(), now, processors);
        diag.cpu_sample.value = std::make_shared<CpuSample>(now);
    }

    Json answer = Json::object();
    answer["workingSet"] = totals.working_set;
    answer["privateBytes"] = totals.private_bytes;
    // A non-finite share is answered as null, like an absent one.
    answer["cpuPercent"] = share && std::isfinite(*share) ? Json(*share) : Json(nullptr);
    answer["processes"] = totals.processes;
    return answer;
}

}  // namespace qm
