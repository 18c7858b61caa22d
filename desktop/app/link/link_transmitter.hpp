#pragma once
// The link's one transmitter: beacons and bursts play one at a time in the order the driver
// scheduled them, each at its start time on the corrected clock, with push-to-talk keyed a
// lead time ahead. Two transmissions back to back keep the radio keyed between them, so that
// the end of the first never drops the key under the second. Each reports "link-tx": "tx" once
// keyed, then "done" or "error" with its text.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "cat.hpp"
#include "link_events.hpp"
#include "ptt_guard.hpp"
#include "tx_audio.hpp"
#include "tx_clock.hpp"

namespace wyr::link_app {

// 16000 ms counted in whole ms at 12 kHz: 192011 samples pass, 192012 do not.
inline constexpr std::size_t kMaxLinkTxSamples = 192011;
inline constexpr std::uint64_t kMaxPttLeadMs = 500;

struct LinkTxSettings {
    std::optional<std::string> output;  // blank: the default output
    double level = 0;                   // percent of full scale
    std::string ptt;                    // exactly "cat" keys through the rig
    std::uint64_t ptt_delay_ms = 250;
};

// The 12 kHz waveform at `rate` by linear interpolation (the last sample held), scaled by
// `level` / 100 limited to 0..1, every value limited to -1..1.
std::vector<float> link_tx_samples(std::span<const float> samples, std::uint32_t rate, double level);

class LinkTransmitter {
public:
    // Keys through `cat` (none: as a rig that is not connected) and plays through `audio`.
    LinkTransmitter(LinkEvents events, transmit::Cat* cat, transmit::TxAudio& audio, transmit::TxClock clock,
                    LinkTxSettings settings);
    // finish()
    ~LinkTransmitter();
    LinkTransmitter(const LinkTransmitter&) = delete;
    LinkTransmitter& operator=(const LinkTransmitter&) = delete;

    // Plays `samples` (12 kHz) from `start_ms` on, after those sent before.
    void send(std::vector<float> samples, std::uint64_t start_ms);
    // Ends the transmission on the air and drops those waiting, each with "done".
    void stop_all();
    // stop_all, then returns once push-to-talk is released and the thread has ended.
    void finish();

private:
    struct Transmission {
        std::vector<float> samples;
        std::uint64_t start_ms = 0;
    };
    void run();
    // The final text of one transmission: empty when it ended normally.
    std::string play(const Transmission& transmission);
    // Waits on the monotonic clock until `instant`; false when stopped first.
    bool wait_until_or_stop(std::chrono::steady_clock::time_point instant) const;
    std::chrono::steady_clock::time_point start_instant(std::uint64_t start_ms) const;
    std::chrono::milliseconds lead() const;
    void finish_one(const std::string& failure);

    const LinkEvents events_;
    transmit::Cat* const cat_;
    transmit::TxAudio& audio_;
    const transmit::TxClock clock_;
    const LinkTxSettings settings_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Transmission> waiting_;  // guarded by mutex_
    bool finishing_ = false;            // guarded by mutex_
    // The transmission being played is to end; lowered (under mutex_) when the next is taken.
    std::atomic<bool> stop_{false};
    // Held by the worker only: kept across back-to-back transmissions.
    std::optional<transmit::PttGuard> ptt_;
    std::thread worker_;
};

}  // namespace wyr::link_app
