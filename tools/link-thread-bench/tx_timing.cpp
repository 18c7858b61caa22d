// The link's transmitter on the default sound card with a radio that notes when it is keyed:
// COUNT short transmissions, each scheduled 800 ms ahead with a 250 ms push-to-talk lead. For
// each, how far the key and the first sample's way out of the device (as the audio layer
// reckons it) lie from where start_ms puts them.
#include <fmt/format.h>

#include <cmath>
#include <numbers>
#include <thread>

#include "bench.hpp"
#include "corrected_clock.hpp"
#include "fake_rig.hpp"
#include "link_transmitter.hpp"

namespace link_bench {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// This value goes to the transmitter as its push-to-talk lead and also sets the expected keying
// instant, due minus the lead. The last row's label spells out 250, so change them together.
constexpr std::uint64_t kLeadMs = 250;

// The sound card, keeping the playback of the latest stream so its start can be read.
class WatchedCard final : public wyr::transmit::TxAudio {
public:
    wyr::Result<wyr::transmit::TxDeviceInfo> find_output(const std::optional<std::string>& name) override {
        return card_.find_output(name);
    }
    wyr::Result<std::unique_ptr<wyr::transmit::TxOutputStream>> start(
        const wyr::transmit::TxDeviceInfo& device, std::shared_ptr<wyr::GatedPlayback> playback) override {
        {
            // The lock covers only the pointer. The card's start runs after its release, so
            // latest() does not wait for a device to open.
            std::lock_guard lock(mutex_);
            // Copied here because the call below moves playback away; sharing ownership keeps it
            // readable after the stream has ended.
            latest_ = playback;
        }
        return card_.start(device, std::move(playback));
    }
    std::shared_ptr<wyr::GatedPlayback> latest() {
        std::lock_guard lock(mutex_);
        return latest_;
    }

private:
    wyr::transmit::TxAudio& card_ = wyr::transmit::sound_card_audio();
    std::mutex mutex_;
    std::shared_ptr<wyr::GatedPlayback> latest_;  // guarded by mutex_
};

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(a - b).count();
}

}  // namespace

int tx_timing(std::size_t transmissions) {
    CountingEvents events;
    auto radio = std::make_shared<wyr::transmit::testing::FakeRigState>();
    wyr::transmit::CatLog log{[] { return std::int64_t{0}; }};
    wyr::transmit::Cat cat{events, log, wyr::transmit::testing::fake_rigs(radio)};
    wyr::transmit::CatConfig config;
    config.kind = "rigctld";
    config.poll_s = 30;
    if (auto connected = cat.connect(config, "/tmp"); !connected.ok()) {
        fmt::print(stderr, "link-thread-bench: {}\n", connected.error().text);
        return 1;
    }
    WatchedCard card;
    wyr::link_app::LinkTransmitter tx(wyr::link_app::LinkEvents(events, 1), &cat, card,
                                      wyr::transmit::system_tx_clock(), {std::nullopt, 50, "cat", kLeadMs});
    // 3,600 samples at 12,000 per second make 0.3 s of a 1,200 Hz tone, ten samples to a cycle.
    std::vector<float> tone(3600);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] =
            static_cast<float>(std::sin(2.0 * std::numbers::pi * 1200.0 * static_cast<double>(i) / 12000.0));

    std::vector<double> start_errors;
    std::vector<double> key_errors;
    for (std::size_t n = 0; n < transmissions; ++n) {
        // The steady and corrected clocks are read back to back so that due and start_ms name the
        // same instant; a delay between the reads would show up in both errors.
        const Clock::time_point sent_at = Clock::now();
        const auto start_ms = static_cast<std::uint64_t>(wyr::corrected_now_ms() + 800);
        const Clock::time_point due = sent_at + milliseconds(800);
        tx.send(tone, start_ms);
        // The count runs over the whole benchmark, two events per transmission: n = 2 waits for a
        // total of 6.
        if (!events.wait_for("link-tx", 2 * (n + 1), 10.0)) {
            fmt::print(stderr, "link-thread-bench: transmission {} did not end\n", n + 1);
            return 1;
        }
        const auto playback = card.latest();
        // 0 stands for no known time: no figure is added, and the shorter list makes the function
        // return 1.
        const std::int64_t out_ns = playback ? playback->sample_zero_out_ns.load() : 0;
        if (out_ns != 0)
            start_errors.push_back(ms_between(Clock::time_point(std::chrono::nanoseconds(out_ns)), due));
        const auto keyed = radio->ptt_changes();
        // Changes alternate on and off, so transmission n keys at index 2n: n = 3 reads index 6
        // and needs 7 entries. The off change need not be there yet.
        if (keyed.size() >= 2 * (n + 1) - 1)
            key_errors.push_back(ms_between(keyed[2 * n].at, due - milliseconds(kLeadMs)));
        std::this_thread::sleep_for(milliseconds(300));
    }
    const auto row = [](const char* what, std::vector<double> values) {
        // Taken first because values is moved from below. The median uses signed errors and the
        // worst uses magnitudes, so 12 ms early outweighs 5 ms late.
        const std::size_t n = values.size();
        std::vector<double> magnitudes;
        for (const double v : values) magnitudes.push_back(std::fabs(v));
        const Spread s = spread(std::move(values));
        fmt::print("{:<34} median {:+8.1f} ms   worst |error| {:7.1f} ms   (n={})\n", what, s.median,
                   spread(std::move(magnitudes)).worst, n);
    };
    row("first sample out vs start_ms", start_errors);
    row("push-to-talk on vs start_ms - 250", key_errors);
    return start_errors.size() == transmissions && key_errors.size() == transmissions ? 0 : 1;
}

}  // namespace link_bench
