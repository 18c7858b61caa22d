#pragma once
// What one transmission tells the page: "tx-state" {state, message, freq_hz, slot_ms, detail}.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "command_handler.hpp"

namespace wyr::transmit {

// The payload; a non-finite frequency is written as null.
nlohmann::ordered_json tx_state_json(std::string_view state, std::string_view message, double freq_hz,
                                     std::uint64_t slot_ms, std::string_view detail);

// One transmission's reports. The slot is 0 until the transmission has planned it.
class TxReport {
public:
    TxReport(EventSink& events, std::string message, double freq_hz);
    void set_slot(std::uint64_t slot_ms);
    std::uint64_t slot() const;
    // Emits "tx-state"; a failure to emit is ignored.
    void emit(std::string_view state, std::string_view detail = {});

private:
    EventSink& events_;
    const std::string message_;
    const double freq_hz_;
    mutable std::mutex mutex_;
    std::uint64_t slot_ms_ = 0;  // guarded by mutex_
};

}  // namespace wyr::transmit
