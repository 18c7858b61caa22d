// The link thread on a synthetic 48 kHz input, as fast as it takes the audio: noise with another
// station's CQ beacon in every even slot, on a clock that moves 10 ms with each chunk read, so
// the slots, beacon searches and reports come as they would live. The process's CPU time over
// the audio's duration is the thread's share of one core (the input's own work is in it).
#include <fmt/format.h>

#include <atomic>
#include <ctime>
#include <random>
#include <thread>

#include "bench.hpp"
#include "link_service.hpp"
#include "wyr/link/beacon.hpp"

namespace link_bench {
namespace {

using std::chrono::milliseconds;

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kChunk = kRate / 100;
// A slot boundary of an even slot.
constexpr std::int64_t kWallStartMs = 1'800'000'000'000;

double process_cpu_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

class SyntheticInput final : public wyr::link_app::LinkInput {
public:
    SyntheticInput(std::atomic<std::int64_t>& elapsed_ms, std::int64_t total_ms, std::atomic<bool>& done)
        : elapsed_ms_(elapsed_ms), total_ms_(total_ms), done_(done) {
        const auto beacon =
            wyr::link::modulate_beacon({wyr::link::BeaconType::Cq, 0, 4, 0, "K1ABC", "FN42"}, 1200);
        for (const float v : *beacon) beacon_.insert(beacon_.end(), 4, 0.3f * v);
    }
    std::uint32_t sample_rate() const override { return kRate; }
    void read(std::vector<float>& out, milliseconds) override {
        out.clear();
        const std::int64_t at = elapsed_ms_.load();
        if (at >= total_ms_) {
            done_.store(true);
            std::this_thread::sleep_for(milliseconds(1));
            return;
        }
        out.resize(kChunk);
        for (std::size_t i = 0; i < kChunk; ++i) {
            const std::uint64_t sample = static_cast<std::uint64_t>(at) * (kRate / 1000) + i;
            const std::uint64_t in_pair = sample % (30ull * kRate);
            // The beacon starts 300 ms into the even slot, as a station calling CQ sends it.
            const std::uint64_t from = 300ull * kRate / 1000;
            const float beacon =
                in_pair >= from && in_pair - from < beacon_.size() ? beacon_[in_pair - from] : 0.0f;
            out[i] = beacon + noise_(random_);
        }
        elapsed_ms_.fetch_add(10);
    }
    std::optional<std::string> failure() override { return std::nullopt; }
    std::uint64_t dropped() const override { return 0; }

private:
    std::atomic<std::int64_t>& elapsed_ms_;
    const std::int64_t total_ms_;
    std::atomic<bool>& done_;
    std::vector<float> beacon_;
    std::mt19937 random_{7};
    std::normal_distribution<float> noise_{0.0f, 0.02f};
};

// The link only listens here; a transmission would be a fault of the bench.
class NoOutput final : public wyr::transmit::TxAudio {
public:
    wyr::Result<wyr::transmit::TxDeviceInfo> find_output(const std::optional<std::string>&) override {
        return wyr::Error{wyr::ErrorCode::not_found, "the bench has no output"};
    }
    wyr::Result<std::unique_ptr<wyr::transmit::TxOutputStream>> start(
        const wyr::transmit::TxDeviceInfo&, std::shared_ptr<wyr::GatedPlayback>) override {
        return wyr::Error{wyr::ErrorCode::not_found, "the bench has no output"};
    }
};

class SyntheticAudio final : public wyr::link_app::LinkAudio {
public:
    SyntheticAudio(std::atomic<std::int64_t>& elapsed_ms, std::int64_t total_ms, std::atomic<bool>& done)
        : elapsed_ms_(elapsed_ms), total_ms_(total_ms), done_(done) {}
    std::variant<std::unique_ptr<wyr::link_app::LinkInput>, std::string> open_input(
        const std::optional<std::string>&, wyr::ChannelChoice) override {
        return std::make_unique<SyntheticInput>(elapsed_ms_, total_ms_, done_);
    }
    wyr::transmit::TxAudio& output() override { return output_; }

private:
    std::atomic<std::int64_t>& elapsed_ms_;
    const std::int64_t total_ms_;
    std::atomic<bool>& done_;
    NoOutput output_;
};

}  // namespace

int thread_load(double audio_seconds) {
    std::atomic<std::int64_t> elapsed_ms{0};
    std::atomic<bool> done{false};
    const auto total_ms = static_cast<std::int64_t>(audio_seconds * 1000);
    SyntheticAudio audio(elapsed_ms, total_ms, done);
    const auto origin = std::chrono::steady_clock::now();
    wyr::transmit::TxClock clock{
        [&elapsed_ms] { return kWallStartMs + elapsed_ms.load(); },
        [&elapsed_ms, origin] { return origin + milliseconds(elapsed_ms.load()); },
        [](std::chrono::steady_clock::duration wait) { std::this_thread::sleep_for(wait); }};
    CountingEvents events;
    wyr::link_app::LinkSvc service(events, {}, {&audio, clock, milliseconds(8000), 256});
    wyr::link_app::StartOpts opts;
    opts.call = "W9XYZ";
    opts.locator = "EN37";
    opts.level = 50;

    const double cpu_start = process_cpu_seconds();
    const auto wall_start = std::chrono::steady_clock::now();
    if (auto started = service.start(opts); !started.ok()) {
        fmt::print(stderr, "link-thread-bench: {}\n", started.error().text);
        return 1;
    }
    while (!done.load()) std::this_thread::sleep_for(milliseconds(5));
    service.stop_link();
    const double cpu = process_cpu_seconds() - cpu_start;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();

    const double share = 100.0 * cpu / audio_seconds;
    fmt::print("link thread, 48 kHz mono input    {:.0f} s of audio in {:.2f} s\n", audio_seconds, wall);
    fmt::print(
        "CPU time                          {:.3f} s = {:.2f} % of one core in real time (target < 25 %)\n",
        cpu, share);
    fmt::print("events                            {} link-level, {} link-status; the CQ was {}\n",
               events.count("link-level"), events.count("link-status"),
               events.saw_ui("heard") ? "heard" : "NOT heard");
    return share < 25.0 && events.saw_ui("heard") ? 0 : 1;
}

}  // namespace link_bench
