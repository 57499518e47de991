// Log lines per second with rotation in play, against appending the same finished line by hand.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "diag/log.h"
#include "diag/log_line.h"
#include "lib/managed_states.h"

namespace {

namespace fs = std::filesystem;

fs::path fresh_logs_dir(const char* name) {
    auto dir = fs::temp_directory_path() / fmt::format("qm-bench-{}", ::getpid()) / name;
    fs::remove_all(dir);
    return dir;
}

// A typical forwarded page warning, about 160 bytes; the log rotates every few thousand lines.
std::string message(std::size_t i) {
    return fmt::format(
        "fetch https://chat.example.org/api/v1/channels/{}/messages?limit=50&token=abc{} failed: 502 "
        "Bad Gateway (attempt {})",
        1234567890123ull + i, i, i % 5);
}

void BM_WriteLogLine(benchmark::State& state) {
    qm::Diag diag;
    diag.logs_dir = fresh_logs_dir("write-log-line");
    std::size_t i = 0;
    for (auto _ : state) qm::write_log_line(diag, "warn", message(i++));
    state.SetItemsProcessed(std::int64_t(state.iterations()));
    const std::size_t line_size = qm::compose_log_line(qm::utc_timestamp(), "warn", message(i)).size();
    state.counters["rotations"] = double(i * line_size / (qm::LOG_ROTATE_ABOVE + 1));
    fs::remove_all(diag.logs_dir.parent_path());
}

// The floor: open, append and close of an already composed line, no redaction, lock or rotation.
void BM_PlainAppend(benchmark::State& state) {
    const auto dir = fresh_logs_dir("plain-append");
    fs::create_directories(dir);
    const auto path = dir / "plain.log";
    const std::string line = qm::compose_log_line(qm::utc_timestamp(), "warn", message(0));
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        benchmark::DoNotOptimize(::write(fd, line.data(), line.size()));
        ::close(fd);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()));
    fs::remove_all(dir.parent_path());
}

BENCHMARK(BM_WriteLogLine);
BENCHMARK(BM_PlainAppend);

}  // namespace

BENCHMARK_MAIN();
