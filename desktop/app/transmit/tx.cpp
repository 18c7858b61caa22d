/*
 * Runs each transmission on a detached thread and counts the threads that have not finished. A
 * start raises the previous transmission's stop flag and installs its own; the thread then
 * transmits, reports how it ended and takes itself off the count. The threads use this object and
 * nobody joins them, so the destructor waits for the count to reach zero.
 */
#include "tx.hpp"

#include <system_error>
#include <thread>

#include "applog.hpp"
#include "qv/message.hpp"
#include "transmission.hpp"
#include "tx_report.hpp"

namespace wyr::transmit {

Tx::Tx(EventSink& events, Cat& cat, TxAudio& audio, TxClock clock)
    : events_(events), cat_(cat), audio_(audio), clock_(std::move(clock)) {}

Tx::~Tx() {
    // halt() locks mutex_ itself, so it must run before the lock below is taken.
    halt();
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [&] { return running_ == 0; });
}

void Tx::set_phone_gate(PhoneTxGate gate) {
    std::lock_guard lock(mutex_);
    phone_gate_ = std::move(gate);
}

Result<> Tx::start(const TxRequest& request) {
    if (!request.tune_s) {
        const auto packed = qv::pack77(request.message);
        if (!packed)
            return Result<>::failure(ErrorCode::invalid_argument,
                                     "cannot send '" + request.message + "': " + packed.error().text());
    }
    if (request.keys_by_cat() && !cat_.is_connected())
        return Result<>::failure(ErrorCode::offline, kCatPttWithoutRig);

    auto stop = std::make_shared<std::atomic<bool>>(false);
    {
        // One hold of the lock: two starts that overlap never leave a transmission running
        // whose flag nobody holds.
        std::lock_guard lock(mutex_);
        // Asked before the old flag is raised, so a refused phone request does not halt what is on
        // the air.
        if (request.from_phone && !(phone_gate_ && phone_gate_()))
            return Result<>::failure(ErrorCode::auth, kPhoneTxNotArmed);
        if (stop_) stop_->store(true);
        stop_ = stop;
        // Counted before the thread exists, so transmitting() and the destructor cannot miss one
        // that has yet to run.
        ++running_;
    }
    try {
        std::thread([this, request, stop] { run(request, stop); }).detach();
    } catch (const std::system_error& failed) {
        std::lock_guard lock(mutex_);
        // No thread will run to undo the count. The earlier transmission stays halted.
        --running_;
        ended_.notify_all();
        return Result<>::failure(ErrorCode::io,
                                 std::string("cannot start the transmission: ") + failed.what());
    }
    return success();
}

void Tx::halt() {
    std::lock_guard lock(mutex_);
    if (stop_) stop_->store(true);
    stop_.reset();
}

bool Tx::transmitting() const {
    std::lock_guard lock(mutex_);
    return running_ > 0;
}

void Tx::run(const TxRequest& request, const StopFlag& stop) {
    TxReport report(events_, request.message, request.freq_hz);
    try {
        const auto outcome = transmit_message(request, cat_, audio_, clock_, *stop, report);
        if (!outcome.ok()) {
            report.emit("error", outcome.error().text);
        } else {
            report.emit(outcome.value() ? "halted" : "done");
        }
    } catch (...) {
        // An exception that left a detached thread would end the program.
        log_panic("transmission");
        report.emit("error", "the transmission failed unexpectedly");
    }
    std::lock_guard lock(mutex_);
    --running_;
    // Notified under the lock, so the destructor cannot destroy ended_ during the call.
    ended_.notify_all();
}

}  // namespace wyr::transmit
