/*
 * Plays the link's transmissions on a worker thread fed from a queue. For each one, play opens the
 * output with its gate shut, works out when to key and when to let the sound through, waits for
 * both, and decides at the end whether the key stays down for the next. The queue and the
 * finishing flag are shared under the mutex, while the atomic stop flag cuts short waits and
 * playback without it. A transmission taken by the worker gets its closing event from finish_one,
 * and one dropped from the queue gets it from stop_all.
 */
#include "link_transmitter.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "transmission.hpp"

namespace wyr::link_app {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kNothingToSend = "nothing to send";
constexpr const char* kTooLong = "transmission too long, not sent";

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

}  // namespace

std::vector<float> link_tx_samples(std::span<const float> samples, std::uint32_t rate, double level) {
    // Without samples the last index below would wrap around, and a zero rate would divide by
    // zero.
    if (samples.empty() || rate == 0) return {};
    const double length = std::floor(static_cast<double>(samples.size()) * rate / 12000.0);
    // Casting a double beyond the range of size_t is undefined, so the length is capped first.
    const auto n = length >= static_cast<double>(std::numeric_limits<std::size_t>::max())
                       ? std::numeric_limits<std::size_t>::max()
                       : static_cast<std::size_t>(length);
    const float gain = static_cast<float>(std::clamp(level / 100.0, 0.0, 1.0));
    const std::size_t last = samples.size() - 1;
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The position in the 12 kHz input: at 48000 Hz, output 6 falls at 1.5, halfway between
        // samples 1 and 2.
        const double p = static_cast<double>(i) * 12000.0 / rate;
        const auto k = static_cast<std::size_t>(p);
        const float a = samples[std::min(k, last)];
        const float b = samples[std::min(k + 1, last)];
        const float value = (a + (b - a) * static_cast<float>(p - static_cast<double>(k))) * gain;
        out[i] = std::clamp(value, -1.0f, 1.0f);
    }
    return out;
}

LinkTransmitter::LinkTransmitter(LinkEvents events, transmit::Cat* cat, transmit::TxAudio& audio,
                                 transmit::TxClock clock, LinkTxSettings settings)
    : events_(events), cat_(cat), audio_(audio), clock_(std::move(clock)), settings_(std::move(settings)) {
    // Started in the constructor body, once every member the worker uses has been initialised.
    worker_ = std::thread([this] { run(); });
}

LinkTransmitter::~LinkTransmitter() {
    finish();
}

void LinkTransmitter::send(std::vector<float> samples, std::uint64_t start_ms) {
    std::lock_guard lock(mutex_);
    // Samples sent after finish has begun are discarded without an event.
    if (finishing_) return;
    waiting_.push_back({std::move(samples), start_ms});
    changed_.notify_all();
}

void LinkTransmitter::stop_all() {
    std::size_t dropped = 0;
    {
        std::lock_guard lock(mutex_);
        // Raised under the same lock that run holds to take a transmission and lower the flag. A
        // transmission is therefore either still queued and dropped here, or already taken and
        // stopped by the flag.
        stop_.store(true);
        dropped = waiting_.size();
        waiting_.clear();
    }
    // Sent after the lock is released, so a slow event sink does not hold up the worker. The
    // transmission being played is not counted here.
    for (std::size_t i = 0; i < dropped; ++i) events_.emit("link-tx", {{"state", "done"}, {"detail", ""}});
}

void LinkTransmitter::finish() {
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
        changed_.notify_all();
    }
    // The finishing flag is already set, so nothing can join the queue once this has emptied it,
    // and the worker then leaves its loop.
    stop_all();
    // The destructor calls finish again, and by then there may be no thread left to join.
    if (worker_.joinable()) worker_.join();
}

void LinkTransmitter::run() {
    for (;;) {
        Transmission next;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return finishing_ || !waiting_.empty(); });
            if (waiting_.empty()) break;
            next = std::move(waiting_.front());
            waiting_.pop_front();
            stop_.store(false);
        }
        const std::string failure = play(next);
        // Push-to-talk is never left keyed behind a failure or a stop.
        if ((!failure.empty() || stop_.load()) && ptt_) {
            (void)ptt_->release();
            ptt_.reset();
        }
        finish_one(failure);
    }
    // A key kept for a following transmission that finish then dropped is still held here.
    if (ptt_) (void)ptt_->release();
    ptt_.reset();
}

std::chrono::milliseconds LinkTransmitter::lead() const {
    return milliseconds(std::min(settings_.ptt_delay_ms, kMaxPttLeadMs));
}

Clock::time_point LinkTransmitter::start_instant(std::uint64_t start_ms) const {
    const auto wall = static_cast<std::uint64_t>(std::max<std::int64_t>(clock_.corrected_ms(), 0));
    // A start time already past gives no wait, where the unsigned difference would wrap. With a
    // start of 5000 and a clock at 4200, the instant is 800 ms from now on the monotonic clock,
    // which later corrections do not move.
    const auto wait = start_ms > wall ? milliseconds(start_ms - wall) : milliseconds(0);
    return clock_.monotonic() + wait;
}

bool LinkTransmitter::wait_until_or_stop(Clock::time_point instant) const {
    if (stop_.load()) return false;
    for (;;) {
        const Clock::time_point now = clock_.monotonic();
        if (now >= instant) return true;
        // Long steps save work and short ones give precision: a 100 ms wait sleeps 20 ms until 40
        // ms remain, then 0.5 ms at a time. A stop is noticed after the current step.
        clock_.sleep(instant - now > milliseconds(40) ? Clock::duration(milliseconds(20))
                                                      : Clock::duration(std::chrono::microseconds(500)));
        if (stop_.load()) return false;
    }
}

std::string LinkTransmitter::play(const Transmission& transmission) {
    if (transmission.samples.empty()) return kNothingToSend;
    if (transmission.samples.size() > kMaxLinkTxSamples) return kTooLong;

    std::optional<std::string> output;
    if (settings_.output && !trimmed(*settings_.output).empty()) output = trimmed(*settings_.output);
    auto device = audio_.find_output(output);
    if (!device.ok()) return device.error().text;
    auto playback = std::make_shared<GatedPlayback>();
    playback->samples = link_tx_samples(transmission.samples, device.value().sample_rate, settings_.level);
    // Open and running before the key, so that opening never delays the start.
    auto stream = audio_.start(device.value(), playback);
    if (!stream.ok()) return stream.error().text;

    // The sound leaves the device at the start instant: the gate opens the device's latency
    // earlier, and the key drops only once the last sample has left it.
    const milliseconds latency = stream.value()->latency();
    const Clock::time_point start = start_instant(transmission.start_ms);
    const Clock::time_point key_at = start - lead();
    const Clock::time_point gate_at = start - latency;
    const auto open_gate = [&] {
        if (!wait_until_or_stop(gate_at)) return false;
        playback->gate_open.store(true);
        return true;
    };
    // With a lead of 250 ms and a latency of 100 ms, the key comes 150 ms before the gate. With a
    // latency of 400 ms the gate has to open 150 ms before the key, or the sound would leave late.
    const bool gate_first = gate_at < key_at;
    bool playing = gate_first && open_gate();
    // A stop while waiting is a normal end, so the text is empty and "done" is reported.
    if (gate_first && !playing) return {};
    // A key held over from the previous transmission needs neither the wait nor a second keying.
    if (!ptt_) {
        if (!wait_until_or_stop(key_at)) return {};
        if (settings_.ptt == "cat") {
            if (cat_ == nullptr) return transmit::kRigNotConnected;
            auto keyed = transmit::PttGuard::key(*cat_);
            if (!keyed.ok()) return keyed.error().text;
            ptt_.emplace(std::move(keyed).value());
        }
    }
    events_.emit("link-tx", {{"state", "tx"}});
    if (!gate_first) playing = open_gate();
    if (playing) {
        const Clock::time_point began = clock_.monotonic();
        // Playback ends on a stop, when the last sample has been taken, or at the time limit,
        // which keeps a stalled device from holding the key down.
        while (!stop_.load() && playback->position.load() < playback->samples.size() &&
               clock_.monotonic() - began <= transmit::kPlayLimit) {
            // A stream error is noted and the transmission carries on: the device may recover.
            if (auto failure = stream.value()->failure())
                std::fprintf(stderr, "link tx audio stream error: %s\n", failure->c_str());
            clock_.sleep(milliseconds(10));
        }
        playback->gate_open.store(false);
        clock_.sleep(transmit::played_out_wait(*playback, playback->samples.size(),
                                               device.value().sample_rate, clock_, stop_.load(), latency));
    }

    // The next transmission keeps the key when its own lead has begun already.
    bool keep_keyed = false;
    {
        std::lock_guard lock(mutex_);
        // With a lead of 250 ms, a next start at 10000 keeps the key if the corrected clock has
        // reached 9750. The lock is needed to look at the front of the queue.
        keep_keyed = !stop_.load() && !waiting_.empty() &&
                     start_instant(waiting_.front().start_ms) - lead() <= clock_.monotonic();
    }
    if (!keep_keyed && ptt_) {
        (void)ptt_->release();
        ptt_.reset();
    }
    return {};
}

void LinkTransmitter::finish_one(const std::string& failure) {
    if (failure.empty()) {
        events_.emit("link-tx", {{"state", "done"}, {"detail", ""}});
    } else {
        events_.emit("link-tx", {{"state", "error"}, {"detail", failure}});
    }
}

}  // namespace wyr::link_app
