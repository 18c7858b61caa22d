/*
 * Turns a command's argument into a transmission request, reading the fields by name. Those tested
 * with has() keep the struct's default when absent, so a missing ptt_delay_ms stays 200.
 */
#include "tx_request.hpp"

#include <array>

namespace wyr::transmit {

namespace {
// The order is that of the array form: a name inserted in the middle would shift the values older
// callers send.
constexpr std::array<std::string_view, 10> kFields{"message",      "freq_hz", "level",  "output", "ptt",
                                                   "ptt_delay_ms", "parity",  "tune_s", "ft4",    "from_phone"};
// Older callers send the array form without from_phone.
constexpr std::size_t kLeastValues = 9;
}  // namespace

TxRequest read_tx_request(const Args& args, std::string_view key) {
    const Args req = args.record(key, "struct TxRequest", kFields, kLeastValues);
    TxRequest request;
    if (req.has("message")) request.message = req.text("message");
    request.freq_hz = req.number("freq_hz");
    request.level = req.number("level");
    request.output = req.opt_text("output");
    if (req.has("ptt")) request.ptt = req.text("ptt");
    if (req.has("ptt_delay_ms")) request.ptt_delay_ms = req.u64("ptt_delay_ms");
    request.parity = req.opt_u8("parity");
    request.tune_s = req.opt_number("tune_s");
    if (req.has("ft4")) request.ft4 = req.boolean("ft4");
    // Absent, as in a nine-value array, means the request is not from a phone.
    request.from_phone = req.opt_boolean("from_phone").value_or(false);
    return request;
}

}  // namespace wyr::transmit
