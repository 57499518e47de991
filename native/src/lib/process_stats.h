#pragma once
// Memory and processor use of the program's whole process tree, for the settings page and the report.
#include <chrono>
#include <cstdint>
#include <optional>

#include "lib/json.h"
#include "lib/managed_states.h"

namespace qm {

namespace os {
class ProcessTable;
class ProcStats;
}  // namespace os

// The previous call's moment and the tree's total processor time then, in 100-nanosecond units.
struct CpuSample {
    std::chrono::steady_clock::time_point moment;
    std::uint64_t cpu_time = 0;
};

// Processor use between two samples, 0 to 100 over all `processors`; absent without a previous
// sample or when no time has passed. Processes that ended in between can make the total shrink; that
// counts as no use rather than a negative share.
std::optional<double> cpu_percent(const CpuSample* previous, const CpuSample& now, unsigned processors);

// The answer of `process_stats`: {workingSet, privateBytes, cpuPercent, processes} over the tree of
// `processes`. Records this call's sample in `diag` whatever it answers. Without a source every
// figure is zero or null.
Json process_stats(Diag& diag, const os::ProcessTable* processes, os::ProcStats* source);

}  // namespace qm
