// The air path through the real audio server: tx_start plays "CQ K1ABC FN42" into the null sink
// while the receive engine captures its monitor, and the radio is keyed only around the sound.
#include <gtest/gtest.h>

#include "audio_server.hpp"
#include "corrected_clock.hpp"
#include "engine.hpp"
#include "peer_process.hpp"
#include "receive_test_support.hpp"
#include "rigctld_rig.hpp"
#include "test_support.hpp"
#include "tx.hpp"

#include <atomic>
#include <mutex>
#include <thread>

namespace wyr::transmit {
namespace {

using std::chrono::milliseconds;
using wyr::testing::RecordingEvents;
using wyr::testing::SentEvent;

constexpr double kSentHz = 1500.0;
const std::string kSent = "CQ K1ABC FN42";

struct PttChange {
    bool on;
    std::chrono::steady_clock::time_point at;
};

// Reads rigctld's push-to-talk every 20 ms on its own connection and keeps each change.
class PttSampler {
public:
    explicit PttSampler(std::uint16_t port) {
        auto made = connect_rigctld("127.0.0.1", port, std::chrono::seconds(3));
        EXPECT_TRUE(made.ok()) << made.error();
        if (!made.ok()) return;
        rig_ = std::move(made).value();
        thread_ = std::thread([this] {
            bool last = false;
            while (!stop_) {
                auto status = rig_->read_status();
                if (status.ok() && status.value().tx != last) {
                    last = status.value().tx;
                    std::lock_guard hold(mutex_);
                    changes_.push_back({last, std::chrono::steady_clock::now()});
                }
                std::this_thread::sleep_for(milliseconds(20));
            }
        });
    }
    ~PttSampler() { stop(); }

    std::vector<PttChange> stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        std::lock_guard hold(mutex_);
        return changes_;
    }

private:
    std::unique_ptr<RigBackend> rig_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<PttChange> changes_;
    std::thread thread_;
};

TEST(TxLoopback, TheReceiveEngineDecodesWhatTxStartSentWhileTheRadioWasKeyed) {
    SKIP_WITHOUT_AUDIO_SERVER();
    wyr::testing::ScopedFolders folders;
    RecordingEvents events;
    Engine engine(events);
    // The radio: hamlib's dummy behind a real rigctld, keyed through our rigctld back end; a
    // second client reads its push-to-talk every 20 ms while the slot plays.
    testing::Rigctld rigctld;
    ASSERT_TRUE(rigctld.ready());
    CatLog log{[] { return corrected_now_ms(); }};
    Cat cat(events, log);
    CatConfig config;
    config.kind = "rigctld";
    config.rigctld_port = rigctld.port;
    config.poll_s = 30;
    ASSERT_TRUE(cat.connect(config, folders.root()).ok());
    PttSampler sampler(rigctld.port);
    Tx tx(events, cat);

    ASSERT_TRUE(engine.start_rx(LiveSource{}, default_decoder_opts()).ok());
    // Steady and corrected clocks side by side, to place the keying on the slot's time line.
    const auto steady_then = std::chrono::steady_clock::now();
    const std::int64_t corrected_then = corrected_now_ms();
    // Far enough from the next boundary that the capture runs from that slot's start.
    if (corrected_then % 15000 > 13000)
        std::this_thread::sleep_for(milliseconds(15000 - corrected_then % 15000 + 200));

    TxRequest request;
    request.message = kSent;
    request.freq_hz = kSentHz;
    request.level = 30;
    request.ptt = "cat";
    ASSERT_TRUE(tx.start(request).ok());
    ASSERT_TRUE(events.wait_for(
        [](const std::vector<SentEvent>& sent) {
            return std::any_of(sent.begin(), sent.end(), [](const SentEvent& e) {
                return e.name == "tx-state" && e.payload["state"] == "done";
            });
        },
        milliseconds(35000)));
    const auto states = events.named({"tx-state"});
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[1].payload["state"], "tx");
    const std::uint64_t slot_ms = states[0].payload["slot_ms"];

    const bool decoded = events.wait_for(
        [&](const std::vector<SentEvent>& sent) {
            return std::any_of(sent.begin(), sent.end(), [&](const SentEvent& e) {
                return e.name == "slot-done" && e.payload["slot_ms"] == slot_ms;
            });
        },
        milliseconds(120000));  // generous: sanitizer builds decode many times slower
    engine.stop_receive();
    ASSERT_TRUE(decoded);
    std::vector<nlohmann::json> decodes;
    for (const SentEvent& e : events.named({"decode"})) {
        if (e.payload["slot_ms"] == slot_ms) decodes.push_back(e.payload);
    }
    ASSERT_EQ(decodes.size(), 1u);
    EXPECT_EQ(decodes[0]["message"], kSent);
    EXPECT_NEAR(decodes[0]["dt"].get<double>(), 0.0, 0.2);
    EXPECT_NEAR(decodes[0]["freq"].get<double>(), kSentHz, 2.0);

    // Keyed once: 200 ms before the signal (0.5 s into the slot); released once the slot's
    // buffer has played out (15 s, then 40 ms, plus what the device still held).
    const auto ptt = sampler.stop();
    ASSERT_EQ(ptt.size(), 2u) << "keyed once, released once";
    const auto slot_time = [&](std::chrono::steady_clock::time_point at) {
        return corrected_then + std::chrono::duration_cast<milliseconds>(at - steady_then).count() -
               static_cast<std::int64_t>(slot_ms);
    };
    EXPECT_TRUE(ptt[0].on);
    EXPECT_NEAR(slot_time(ptt[0].at), 300, 170);  // one sampling period more
    EXPECT_FALSE(ptt[1].on);
    EXPECT_GT(slot_time(ptt[1].at), 500 + 12640);
    EXPECT_LT(slot_time(ptt[1].at), 15000 + 520);
}

}  // namespace
}  // namespace wyr::transmit
