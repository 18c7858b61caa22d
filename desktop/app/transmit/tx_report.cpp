/*
 * Builds the payload of a transmission's state and sends it to the event sink. Message and
 * frequency are fixed at construction, while the slot may be set later, under a lock, even as
 * another thread emits.
 */
#include "tx_report.hpp"

#include <cmath>

namespace wyr::transmit {

nlohmann::ordered_json tx_state_json(std::string_view state, std::string_view message, double freq_hz,
                                     std::uint64_t slot_ms, std::string_view detail) {
    nlohmann::ordered_json payload;
    payload["state"] = state;
    payload["message"] = message;
    // JSON has no number for NaN or infinity.
    payload["freq_hz"] = std::isfinite(freq_hz) ? nlohmann::ordered_json(freq_hz) : nullptr;
    payload["slot_ms"] = slot_ms;
    payload["detail"] = detail;
    return payload;
}

TxReport::TxReport(EventSink& events, std::string message, double freq_hz)
    : events_(events), message_(std::move(message)), freq_hz_(freq_hz) {}

void TxReport::set_slot(std::uint64_t slot_ms) {
    std::lock_guard lock(mutex_);
    slot_ms_ = slot_ms;
}

std::uint64_t TxReport::slot() const {
    std::lock_guard lock(mutex_);
    return slot_ms_;
}

void TxReport::emit(std::string_view state, std::string_view detail) {
    try {
        // slot() has released mutex_ by the time the sink is called, so the sink never runs under
        // this lock.
        events_.emit("tx-state", tx_state_json(state, message_, freq_hz_, slot(), detail));
    } catch (...) {
        // The page misses this state; the transmission goes on.
    }
}

}  // namespace wyr::transmit
