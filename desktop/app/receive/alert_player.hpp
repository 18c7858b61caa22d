#pragma once
// Plays alerts on the operator's alert output (never the radio's): one request from its sound
// to the end of its speech, and the one worker that plays the alerts nobody waits for, in
// turn, from a short queue, so that a burst of decodes cannot open a burst of streams. An
// output that may be the one a transmission is playing on is left alone while it does: the
// alert waits, or pauses, until the transmission is over, so that it never goes on the air.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "alert_sounds.hpp"
#include "on_air.hpp"
#include "wyr/result.hpp"

namespace wyr {

// A transmission holding the alert's output longer than this (a slot's wait and its play, with
// room to spare) drops the alert rather than keeping it for a later, unrelated moment.
inline constexpr std::chrono::seconds kLongestOnAirWait{40};

// Plays mono `samples` at `rate` on `device` (none or blank: the default output) at `volume`,
// changed to the device's rate, and returns once they have been heard; silent, and not counted
// as played, while `on_air` says a transmission may be using that output. Fails with "output
// device '…' not found", "no audio output device", the stream's text, or kOnAirDropped.
Result<> play_samples_on_device(const std::optional<std::string>& device, std::vector<float> samples,
                                std::uint32_t rate, double volume, const OnAir& on_air);
inline constexpr const char* kOnAirDropped =
    "the alert output carried a transmission for too long; the alert was dropped";

// The sound, then the speech, each played to its end; fails with the first failure ("no sound
// file chosen", the WAV reader's, the device's or the synthesiser's text).
Result<> play_alert_blocking(const AlertReq& req, const OnAir& on_air);

class AlertQueue {
public:
    // Enough for the alerts of one busy slot; more than that at once are dropped.
    static constexpr std::size_t kCapacity = 4;

    explicit AlertQueue(const OnAir& on_air);
    // Waits for the alert being played; the ones still queued are dropped.
    ~AlertQueue();
    AlertQueue(const AlertQueue&) = delete;
    AlertQueue& operator=(const AlertQueue&) = delete;

    // Queues `req`; a failure to play it becomes one line "alert: …" on the error stream.
    // False when the queue is full; a burst that overflows it is reported once.
    bool submit(AlertReq req);

private:
    void run();

    const OnAir& on_air_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<AlertReq> queue_;      // guarded by mutex_
    bool stopping_ = false;           // guarded by mutex_
    bool overflow_reported_ = false;  // guarded by mutex_: since the queue last took an alert
    std::thread worker_;
};

// Writes "alert: {text}" and a line break to the error stream in one write; a failed write is
// ignored.
void report_alert_failure(const std::string& text);

}  // namespace wyr
