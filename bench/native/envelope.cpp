// Media-key envelopes: the program's seal and open (Base64 in and out, checks, wiping) against
// libsodium's bare crypto_box_seal / crypto_box_seal_open on the same keys, in the same run.
// Prints the throughput ratios at the end; the aim is at least 0.9 for both.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "lib/base64.h"
#include "lib/e2ee.h"

namespace {

struct Keys {
    unsigned char secret[32];
    unsigned char public_key[32];
    unsigned char media_key[32];
    unsigned char envelope[80];
    std::string public_text, media_text, envelope_text;

    Keys() {
        if (sodium_init() < 0) std::abort();
        randombytes_buf(secret, sizeof secret);
        crypto_scalarmult_base(public_key, secret);
        randombytes_buf(media_key, sizeof media_key);
        crypto_box_seal(envelope, media_key, sizeof media_key, public_key);
        public_text = qm::base64_encode(public_key);
        media_text = qm::base64_encode(media_key);
        envelope_text = qm::base64_encode(envelope);
    }
};

const Keys& keys() {
    static const Keys value;
    return value;
}

void raw_seal(benchmark::State& state) {
    const Keys& k = keys();
    unsigned char out[80];
    for (auto _ : state) {
        benchmark::DoNotOptimize(crypto_box_seal(out, k.media_key, sizeof k.media_key, k.public_key));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void envelope_seal(benchmark::State& state) {
    const Keys& k = keys();
    for (auto _ : state) {
        auto sealed = qm::seal_envelope(k.public_text, k.media_text);
        if (!sealed) state.SkipWithError(sealed.error().c_str());
        benchmark::DoNotOptimize(sealed);
    }
    state.SetItemsProcessed(state.iterations());
}

void raw_open(benchmark::State& state) {
    const Keys& k = keys();
    unsigned char out[32];
    for (auto _ : state) {
        benchmark::DoNotOptimize(crypto_box_seal_open(out, k.envelope, sizeof k.envelope, k.public_key, k.secret));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void envelope_open(benchmark::State& state) {
    const Keys& k = keys();
    qm::DeviceKey device = qm::device_key_from_secret(qm::SecretBytes(std::span<const unsigned char>(k.secret)));
    for (auto _ : state) {
        auto opened = qm::open_envelope(device, k.envelope_text);
        if (!opened) state.SkipWithError(opened.error().c_str());
        benchmark::DoNotOptimize(opened);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(raw_seal);
BENCHMARK(envelope_seal);
BENCHMARK(raw_open);
BENCHMARK(envelope_open);

// Keeps each run's time per operation to print the ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration) m_ns[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void print_ratios() const {
        for (const char* op : {"seal", "open"}) {
            auto raw = m_ns.find(std::string("raw_") + op), ours = m_ns.find(std::string("envelope_") + op);
            if (raw == m_ns.end() || ours == m_ns.end()) continue;
            std::printf("%s: envelope/raw throughput ratio %.3f\n", op, raw->second / ours->second);
        }
    }

private:
    std::map<std::string, double> m_ns;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
