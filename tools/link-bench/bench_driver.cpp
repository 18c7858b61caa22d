// The slot driver's own load while a link is up, as the share of one core per second of audio
// fed in 100 ms blocks: a Slave listening between bursts (a Loose search every 2.5 s over what
// came since the last), and a Master waiting for a reply that does not come (the Tight search
// every 300 ms, then Loose, and a resend every 9 s).
#include <benchmark/benchmark.h>

#include <random>

#include "wyr/link/driver.hpp"
#include "wyr/link/exchange.hpp"

using namespace wyr::link;

namespace {

constexpr std::uint64_t kStartMs = 20000;
constexpr std::size_t kAudioSeconds = 30;

// K1ABC called W9XYZ and heard its Answer at 16 s; the driver is one of the two, its first
// burst sent by the Master.
LinkDriver linked_driver(bool master) {
    LinkSession k1 = new_link_session(new_link_config("K1ABC", "FN42"));
    LinkSession w9 = new_link_session(new_link_config("W9XYZ", "EN37"));
    link_start_call(k1, "W9XYZ");
    for (const auto& o : link_on_slot(k1, false)) {
        if (const auto* call = std::get_if<BeaconMsg>(&o)) link_on_beacon(w9, *call, 10, false, 1000);
    }
    LinkOutputs first;
    for (const auto& o : link_on_slot(w9, true)) {
        if (const auto* answer = std::get_if<BeaconMsg>(&o)) first = link_on_beacon(k1, *answer, 10, true, 16000);
    }
    LinkDriver d = new_link_driver(master ? k1 : w9, 1500);
    d.session.bursts_started = true;
    if (master) {
        std::vector<LinkEvent> events;
        link_apply_outputs(d, std::move(first), kStartMs, std::nullopt, std::nullopt, events);
    }
    return d;
}

void BM_DriverWhileLinked(benchmark::State& state) {
    const bool master = state.range(0) != 0;
    std::mt19937 rng(4);
    std::normal_distribution<double> gauss(0.0, 0.02);
    std::vector<float> audio(kAudioSeconds * 12000);
    for (auto& v : audio) v = static_cast<float>(gauss(rng));
    for (auto _ : state) {
        state.PauseTiming();
        LinkDriver d = linked_driver(master);
        state.ResumeTiming();
        for (std::size_t fed = 0; fed < audio.size(); fed += 1200) {
            benchmark::DoNotOptimize(link_feed_audio(d, std::span(audio).subspan(fed, 1200), kStartMs + (fed + 1200) / 12));
        }
    }
    // Seconds of work per second of audio.
    state.counters["core_share"] = benchmark::Counter(static_cast<double>(kAudioSeconds * state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DriverWhileLinked)->ArgName("master")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
