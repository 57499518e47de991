// Redaction throughput on a mixed log corpus, against a plain copy of the same bytes.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "diag/log.h"

namespace {

std::atomic<std::size_t> g_allocations{0};

// What the page and the shell actually log: mostly plain text with ids, URLs and stack frames, now
// and then a header or query string with a secret, some non-English text.
std::vector<std::string> corpus_lines() {
    std::vector<std::string> lines;
    for (int i = 0; lines.size() < 12'000; ++i) {
        lines.push_back(
            fmt::format("voice connect {{\"room\":\"space-{}/channel-{}\",\"attempt\":{}}}", i % 97, i % 13, i % 4));
        lines.push_back(
            fmt::format("TypeError: Cannot read properties of undefined (reading 'id')\n    at MessageStore.apply "
                        "(https://app.quillmarch.local/assets/index-3f9a2c1b.js:12:{})\n    at Gateway.dispatch "
                        "(https://app.quillmarch.local/assets/index-3f9a2c1b.js:7:{})",
                        4000 + i % 900, 100 + i % 50));
        lines.push_back(
            fmt::format("fetch https://chat.example.org/api/v1/channels/{}/messages?limit=50&before={} "
                        "failed: 502 Bad Gateway",
                        1234567890123ull + i, 98765 + i));
        lines.push_back(
            fmt::format("upload https://media.example.org/file/{}?sig=9f8e7d6c5b4a3928{:08x}&key=AKIA{} "
                        "failed: network error",
                        i, i * 2654435761u, i % 1000));
        lines.push_back(
            fmt::format("request headers: Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiI{}In0."
                        "SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c; Accept: application/json",
                        i));
        lines.push_back(
            fmt::format("gateway closed 4004: Authentication failed, reconnecting in {} ms", 1000 << (i % 5)));
        lines.push_back(fmt::format("Nachricht konnte nicht gesendet werden: Zeitüberschreitung nach {} s", i % 30));
        lines.push_back("接続が切断されました。再接続しています…");
        lines.push_back(
            fmt::format("device key 3f9a2c1b4d5e6f708192a3b4c5d6e7f8{:032x} rotated for server chat.example.org",
                        (unsigned long long)i * 11400714819323198485ull));
        lines.push_back(fmt::format("settings saved ({} bytes), theme=dark, language=de", 2000 + i % 5000));
    }
    return lines;
}

const std::vector<std::string>& lines() {
    static const auto value = corpus_lines();
    return value;
}

const std::string& whole_corpus() {
    static const std::string value = [] {
        std::string text;
        for (const auto& line : lines()) text.append(line).push_back('\n');
        return text;
    }();
    return value;
}

std::size_t line_bytes() {
    std::size_t total = 0;
    for (const auto& line : lines()) total += line.size();
    return total;
}

template <class Body>
void run_over_lines(benchmark::State& state, Body body) {
    const auto& all = lines();
    const std::size_t bytes = line_bytes();
    std::size_t calls = 0;
    const std::size_t allocations_before = g_allocations.load();
    for (auto _ : state) {
        for (const auto& line : all) benchmark::DoNotOptimize(body(line));
        calls += all.size();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
    state.counters["allocs_per_call"] = double(g_allocations.load() - allocations_before) / double(calls);
}

void BM_CopyLines(benchmark::State& state) {
    run_over_lines(state, [](const std::string& line) { return std::string(line); });
}

void BM_RedactLines(benchmark::State& state) {
    run_over_lines(state, [](const std::string& line) { return qm::redact_secrets(line); });
}

template <class Body>
void run_over_corpus(benchmark::State& state, Body body) {
    const auto& text = whole_corpus();
    const std::size_t allocations_before = g_allocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(body(text));
    state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
    state.counters["allocs_per_call"] = double(g_allocations.load() - allocations_before) / double(state.iterations());
    state.counters["corpus_bytes"] = double(text.size());
}

void BM_CopyCorpus(benchmark::State& state) {
    run_over_corpus(state, [](const std::string& text) { return std::string(text); });
}

void BM_RedactCorpus(benchmark::State& state) {
    run_over_corpus(state, [](const std::string& text) { return qm::redact_secrets(text); });
}

BENCHMARK(BM_CopyLines);
BENCHMARK(BM_RedactLines);
BENCHMARK(BM_CopyCorpus);
BENCHMARK(BM_RedactCorpus);

}  // namespace

// Counts allocations so the figures show that unchanged text costs none.
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

BENCHMARK_MAIN();
