#pragma once
// The maker's support-ticket service as the decoder sees it, without the network: where it is,
// the failures of its calls as the support view reads them, and the strict reader of a new
// ticket's number. The requests are the back end's (desktop/app/support). No text made here
// quotes an answer or a header: the decoder secret travels in one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace wyr::remote {

// Every request carries the linked decoder's identity in these two headers.
inline constexpr std::string_view kDecoderIdHeader = "X-WYR-Decoder-Id";
inline constexpr std::string_view kDecoderSecretHeader = "X-WYR-Decoder-Secret";

inline constexpr std::string_view kPairFirst = "Pair a phone first so we know who you are.";
inline constexpr std::string_view kNoTicketNumber = "the server didn't return a ticket number";
inline constexpr std::string_view kTicketServiceMissing =
    "the support ticket service wasn't found on the server (404). It may not be switched on yet.";

// The one failure of a ticket call. `offline`: the service was not usable at all, so the view
// offers the e-mail package instead.
struct TicketError {
    std::string message;
    bool offline = false;
    bool operator==(const TicketError&) const = default;
};

// {"message", "offline"}, in that order: the support commands' error value.
nlohmann::json support_error_json(const TicketError& error);

// "can't reach the server ({why})", offline.
TicketError unreachable(std::string_view why);
// "bad answer from the server: {why}", offline.
TicketError bad_answer(std::string_view why);

// What a refusal (status 400 or more) says: the body's string "error" unchanged, else the 404
// sentence or "the server answered {status}". Offline for 500 and above except 507, the one
// server status that is a refusal, and for a 404 without a text.
TicketError ticket_refusal(unsigned status, std::string_view body);

// The new ticket's number: an object's "id" that is a JSON integer from 0 to 2^64 - 1 written
// without fraction or exponent; none for anything else (a numeric text, -1, 17.0).
std::optional<std::uint64_t> read_ticket_id(const nlohmann::json& answer);

}  // namespace wyr::remote
