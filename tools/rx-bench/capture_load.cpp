// The live capture loop's work on a synthetic 48 kHz stereo stream in 10 ms buffers: the input
// callback's reduction to one channel, then per chunk the options' copy, resampling, level,
// waterfall rows (serialised as the bridge would) and slot cutting. Reports the thread's CPU
// time over the audio's duration.
#include <fmt/format.h>
#include <cmath>
#include <ctime>
#include <numbers>
#include <random>

#include "bench.hpp"
#include "capture_pipeline.hpp"
#include "engine_state.hpp"
#include "qv/thread_pool.hpp"
#include "sample_conversion.hpp"

namespace rx_bench {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kFramesPerBuffer = 480;

// Serialises every payload, as the bridge does before sending it.
class SerialisingEvents final : public wyr::EventSink {
public:
    void emit(const std::string&, const nlohmann::json& payload) override { bytes += payload.dump().size(); }
    std::size_t bytes = 0;
};

class DroppedSlots final : public wyr::SlotCutterListener {
public:
    void slot_started(std::uint64_t) override {}
    void slot_due(wyr::SlotJob job) override { jobs += job.samples.empty() ? 0 : 1; }
    void slot_ended(std::uint64_t, std::span<const float>) override {}
    std::size_t jobs = 0;
};

double thread_cpu_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One second of interleaved stereo: a tone in noise on the left, noise on the right.
std::vector<float> stereo_second() {
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> frames(2 * kRate);
    for (std::size_t i = 0; i < kRate; ++i) {
        frames[2 * i] =
            0.2f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1500.0 * i / kRate)) + noise(random);
        frames[2 * i + 1] = noise(random);
    }
    return frames;
}

}  // namespace

int capture_load(double audio_seconds) {
    const std::vector<float> second = stereo_second();
    qv::ThreadPool pool(1);
    wyr::EngineState state(pool, wyr::silent_wsjtx_output());
    SerialisingEvents events;
    DroppedSlots slots;
    const auto start = std::chrono::steady_clock::now();
    wyr::CapturePipeline pipeline(kRate, start);
    std::vector<float> mono(kFramesPerBuffer);
    const std::size_t buffers = static_cast<std::size_t>(audio_seconds * kRate / kFramesPerBuffer);
    const std::int64_t t0_ms = 1735689600000;

    const double cpu_start = thread_cpu_seconds();
    for (std::size_t b = 0; b < buffers; ++b) {
        const std::size_t offset = (b * kFramesPerBuffer * 2) % second.size();
        wyr::downmix_into(std::span(second).subspan(offset, kFramesPerBuffer * 2), 2,
                          wyr::ChannelChoice::first, mono);
        const wyr::DecoderOpts opts = state.opts();
        const auto elapsed = std::chrono::milliseconds(static_cast<std::int64_t>((b + 1) * 10));
        pipeline.process(mono, start + elapsed, t0_ms + elapsed.count(), opts.ft4, opts.decode_at_s, events,
                         slots);
    }
    const double cpu = thread_cpu_seconds() - cpu_start;
    const double simulated = static_cast<double>(buffers * kFramesPerBuffer) / kRate;
    fmt::print(
        "capture loop, 48 kHz stereo in 10 ms buffers: {:.3f} s of CPU for {:.0f} s of audio = {:.3f} % of "
        "one "
        "core ({} slots handed over, {} event bytes)\n",
        cpu, simulated, 100.0 * cpu / simulated, slots.jobs, events.bytes);
    return 0;
}

}  // namespace rx_bench
