#pragma once
// The transmitter: one transmission at a time, each on a thread of its own with its own stop
// flag; a new request halts the one before without waiting for it.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "cat.hpp"
#include "tx_audio.hpp"
#include "tx_clock.hpp"
#include "tx_request.hpp"

namespace wyr::transmit {

inline constexpr const char* kCatPttWithoutRig =
    "PTT is set to CAT but the rig is not connected (Settings > Radio & PTT).";

inline constexpr const char* kPhoneTxNotArmed =
    "The phone's transmission was refused: remote transmit is not armed on the Decoder.";

// Whether a transmission started for a phone may go ahead now.
using PhoneTxGate = std::function<bool()>;

class Tx {
public:
    Tx(EventSink& events, Cat& cat, TxAudio& audio, TxClock clock = system_tx_clock());
    // Halts and waits for the transmission threads (the program itself never gets here).
    ~Tx();
    Tx(const Tx&) = delete;
    Tx& operator=(const Tx&) = delete;

    // Refuses a message that does not pack ("cannot send '{message}': {why}") and CAT keying
    // without a rig, leaving a running transmission alone; otherwise halts it and starts this one.
    Result<> start(const TxRequest& request);
    // A request marked as from a phone is refused unless `gate` passes at its start; none
    // refuses every such request. The gate is asked with the transmitter's lock held, so a
    // disarm's halt that follows it always finds the transmission it let through.
    void set_phone_gate(PhoneTxGate gate);
    // Raises the latest transmission's stop flag; does not wait.
    void halt();
    // Whether a transmission thread is still running.
    bool transmitting() const;

private:
    using StopFlag = std::shared_ptr<std::atomic<bool>>;
    void run(const TxRequest& request, const StopFlag& stop);

    EventSink& events_;
    Cat& cat_;
    TxAudio& audio_;
    const TxClock clock_;
    mutable std::mutex mutex_;
    StopFlag stop_;  // guarded by mutex_; the latest transmission's, empty after a halt
    std::condition_variable ended_;
    int running_ = 0;  // guarded by mutex_
    PhoneTxGate phone_gate_;  // guarded by mutex_
};

}  // namespace wyr::transmit
