#pragma once
// The data link as the rest of the program sees it: at most one running link, its start with
// everything else that uses the sound card stopped first, the operator's commands to it, and
// its end.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "cat.hpp"
#include "link_audio.hpp"
#include "link_records.hpp"
#include "link_thread.hpp"
#include "tx_clock.hpp"

namespace wyr::link_app {

inline constexpr const char* kEnterCallsign = "Enter your callsign in Settings first.";
inline constexpr const char* kAudioOpenTimedOut = "timed out opening the audio device";

// What a link start stops, and the rig it keys through.
struct LinkNeighbours {
    transmit::Cat* cat = nullptr;
    std::function<void()> halt_tx = [] {};
    std::function<void()> stop_receive = [] {};
};

struct LinkSetup {
    LinkAudio* audio = &sound_card_link_audio();
    transmit::TxClock clock = transmit::system_tx_clock();
    // How long a start waits for the input to open.
    std::chrono::milliseconds open_wait{8000};
    // Commands waiting for the link thread at most.
    std::size_t command_limit = 256;
};

class LinkSvc {
public:
    LinkSvc(EventSink& events, LinkNeighbours neighbours, LinkSetup setup = {});
    // stop_link()
    ~LinkSvc();
    LinkSvc(const LinkSvc&) = delete;
    LinkSvc& operator=(const LinkSvc&) = delete;

    // Checks the callsign and CAT push-to-talk (nothing is touched when either fails), ends a
    // running link, halts a transmission, stops reception and starts the link, waiting for its
    // input to open. Fails with kEnterCallsign, kCatPttWithoutRig, kAudioOpenTimedOut or the
    // link thread's own text; a failed start leaves no link running.
    Result<> start(const StartOpts& opts);
    // Ends the running link, if any, and returns once its thread has ended and the radio is
    // unkeyed.
    void stop_link();
    // Hands one command to the running link, in order; fails with kLinkNotRunning or kLinkBusy.
    Result<> command(link::LinkDriverCmd command);
    bool running() const;

private:
    struct RunningLink {
        std::shared_ptr<LinkCommandQueue> commands;
        std::shared_ptr<std::atomic<bool>> stop;
        std::thread thread;
    };

    EventSink& events_;
    const LinkNeighbours neighbours_;
    const LinkSetup setup_;
    // Guards running_. stop_link holds it while joining the link thread, which never takes it.
    mutable std::mutex mutex_;
    std::optional<RunningLink> running_;
    // Numbers the starts, for the events' "run"; only start() touches it, one at a time.
    std::uint64_t last_run_ = 0;
};

}  // namespace wyr::link_app
