#pragma once
// One transmission as the page asks for it, and its reading from the command's argument.
#include <cstdint>
#include <optional>
#include <string>

#include "args.hpp"

namespace wyr::transmit {

struct TxRequest {
    std::string message;                 // not used for a tune carrier
    double freq_hz = 0.0;                // audio frequency of the lowest tone, or of the carrier
    double level = 0.0;                  // percent; clamped to 0..100 where used
    std::optional<std::string> output;   // none, empty or blank: the default output
    std::string ptt;                     // exactly "cat" keys through the rig connection
    std::uint64_t ptt_delay_ms = 200;    // used with "cat" only, at most 500 counts
    std::optional<std::uint8_t> parity;  // none: the next slot; else its lowest bit
    std::optional<double> tune_s;        // present: a plain carrier this long (0.5..10 s)
    bool ft4 = false;
    // Started for a phone: the transmitter asks the phone link's guard first.
    bool from_phone = false;

    bool keys_by_cat() const { return ptt == "cat"; }
};

// Reads `key` as a TxRequest: an object, or an array of its values in field order (nine or ten).
// Refuses it with the argument error the page is shown.
TxRequest read_tx_request(const Args& args, std::string_view key);

}  // namespace wyr::transmit
