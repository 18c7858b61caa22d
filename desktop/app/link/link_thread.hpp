#pragma once
// The thread of one running link: it opens the link's input, feeds the driver the captured
// audio at 12 kHz on the corrected clock, carries out the operator's commands in the order
// sent, reports the level and the link's state at their rates, and hands the driver's events
// to the windows and its transmissions to the link's transmitter.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cat.hpp"
#include "link_audio.hpp"
#include "link_events.hpp"
#include "link_records.hpp"
#include "tx_clock.hpp"
#include "wyr/link/types.hpp"

namespace wyr::link_app {

inline constexpr const char* kLinkBusy = "WYR-Link is busy";
inline constexpr const char* kLinkNotRunning = "WYR-Link is not running";
inline constexpr std::chrono::milliseconds kAudioWait{50};
inline constexpr std::chrono::milliseconds kLevelEvery{100};
inline constexpr std::chrono::milliseconds kStatusEvery{500};

// The operator's commands on their way to the link thread. Bounded, so that a page sending
// faster than the link works gets an answer instead of filling the memory.
class LinkCommandQueue {
public:
    explicit LinkCommandQueue(std::size_t limit) : limit_(limit) {}
    // Fails with kLinkBusy when full, and with kLinkNotRunning once closed.
    Result<> push(link::LinkDriverCmd command);
    std::vector<link::LinkDriverCmd> take_all();
    // The link thread is ending: later commands are refused.
    void close();

private:
    const std::size_t limit_;
    std::mutex mutex_;
    std::deque<link::LinkDriverCmd> waiting_;  // guarded by mutex_
    bool closed_ = false;                      // guarded by mutex_
};

// The one message a starting link thread sends its starter: ready, or why not.
class LinkReadiness {
public:
    void ready() { set(std::string()); }
    void failed(std::string text) { set(std::move(text)); }
    // None after `limit`; an empty text for ready, else the failure.
    std::optional<std::string> wait_for(std::chrono::milliseconds limit);

private:
    void set(std::string message);
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::string> message_;  // guarded by mutex_
};

// What the link thread is started with; it owns them from then on.
struct LinkThreadStart {
    LinkEvents events;
    StartOpts opts;
    std::shared_ptr<LinkCommandQueue> commands;
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<LinkReadiness> readiness;
    LinkAudio* audio = nullptr;
    transmit::Cat* cat = nullptr;
    transmit::TxClock clock;
};

// The thread body: returns once `stop` is raised and every transmission has ended and
// released push-to-talk, or at once after a failed open (reported on `readiness` only).
void run_link(LinkThreadStart start);

}  // namespace wyr::link_app
