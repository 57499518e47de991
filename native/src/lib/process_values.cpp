/*
 * Keeps the start time and the memory saver switch as process-wide atomics, and turns system file
 * times into Unix milliseconds.
 */
#include "lib/process_values.h"

namespace qm {

namespace {
std::atomic<std::uint64_t> g_started_at_ms{0};
}

std::atomic<bool> MEMORY_SAVER_ENABLED{true};

std::uint64_t started_at_ms() { return g_started_at_ms.load(std::memory_order_relaxed); }

void set_started_at_ms(std::uint64_t value) {
    std::uint64_t unset = 0;
    // The swap succeeds only while the value is still 0, so the first nonzero time stays; setting
    // 0 leaves it unset.
    g_started_at_ms.compare_exchange_strong(unset, value, std::memory_order_relaxed);
}

std::uint64_t filetime_to_unix_ms(std::uint64_t intervals) {
    constexpr std::uint64_t unix_epoch = 116'444'736'000'000'000ULL;
    if (intervals < unix_epoch) return 0;
    std::uint64_t since = intervals - unix_epoch;
    // Whole seconds times 1000 plus the rest in milliseconds: 15 000 000 intervals past the epoch
    // give 1000 + 500 = 1500.
    return since / 10'000'000 * 1000 + since % 10'000'000 / 10'000;
}

}  // namespace qm
