// Cost of one key event on the hook thread: key tracking over four bindings of up to four keys and
// the send to the forwarding thread. Baseline: one insert and erase in a hash set, the least a
// tracker of held keys can do.
#include <benchmark/benchmark.h>

#include <unordered_set>

#include "input/hook/channel.h"
#include "input/hook/key_tracker.h"

namespace {

qm::HookStartParams four_bindings() {
    using qm::BindingAction;
    qm::HookConfig config{{{BindingAction::push_to_talk, {17, 16, 86}},
                           {BindingAction::toggle_mute, {17, 77}},
                           {BindingAction::toggle_deafen, {17, 18, 68, 65}},
                           {BindingAction::push_to_talk, {65539}}},
                          0};
    return qm::binding_start_params(config);
}

void BM_BaselineHashSet(benchmark::State& state) {
    std::unordered_set<std::uint32_t> pressed;
    for (auto _ : state) {
        pressed.insert(77);
        benchmark::DoNotOptimize(pressed.erase(77));
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_BaselineHashSet);

// Ctrl held; M goes down and up: every event changes the toggle's state.
void BM_TrackerWithChannel(benchmark::State& state) {
    auto [sender, receiver] = qm::Channel<qm::HookMessage>::make();
    qm::KeyTracker tracker(four_bindings(), [&](qm::HookMessage m) { sender.send(std::move(m)); });
    tracker.handle_key_event(true, 17);
    std::size_t n = 0;
    for (auto _ : state) {
        tracker.handle_key_event(true, 77);
        tracker.handle_key_event(false, 77);
        // Keep the queue short as the forwarding thread would, outside the measured time.
        if (++n % 256 == 0) {
            state.PauseTiming();
            for (std::size_t i = 0; i < 256; ++i) receiver.receive();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_TrackerWithChannel);

// Keys no binding cares about: the common case while the user types.
void BM_TrackerUnboundKeys(benchmark::State& state) {
    qm::KeyTracker tracker(four_bindings(), [](qm::HookMessage) {});
    for (auto _ : state) {
        tracker.handle_key_event(true, 90);
        tracker.handle_key_event(false, 90);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_TrackerUnboundKeys);

}  // namespace

BENCHMARK_MAIN();
