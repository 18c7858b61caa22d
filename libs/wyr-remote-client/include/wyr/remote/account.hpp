#pragma once
// The maker's account service as the decoder sees it, without the network: where it is (its
// base address, from the relay address), the failures of its calls, and the strict readers of
// its answers. The requests themselves are the back end's (desktop/app/phone). No text made
// here quotes an answer's values: a token or secret in a malformed answer stays out of every
// error text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "wyr/result.hpp"

namespace wyr::remote {

// The service's base on the relay's host: trimmed, the first "wss://" made "https://", the
// first "ws://" made "http://", trailing '/' removed, then one final "/ws" dropped. Never fails.
std::string relay_to_http_base(std::string_view relay_url);

// The base a client keeps: relay_to_http_base with what '/' is left at its end removed.
std::string account_base(std::string_view relay_url);

// Why the clients refuse a base: the account's passwords and the decoder secret go only over
// https (a ws:// relay gives an http:// base). None for an https base.
std::optional<std::string> insecure_base_text(std::string_view base);

// The failure of an account call, and the command's error value made of it.
struct AccountError {
    std::uint16_t status = 0;  // the refusal's HTTP status; 0 without one
    std::optional<std::string> code;
    std::string message;
    bool offline = false;  // the service gave no usable answer
    bool operator==(const AccountError&) const = default;
};

// {code, message, offline, status}, code null when there is none.
nlohmann::json account_error_json(const AccountError& error);

// The failure of a decoder call (claim, token), by the link state it leads to.
enum class DecoderProblem { unreachable, unauthorized, no_plan, declaration_required, suspended, other };

struct DecoderError {
    DecoderProblem problem = DecoderProblem::unreachable;
    std::string text;  // for unreachable and other; empty for the rest
    bool operator==(const DecoderError&) const = default;
};

// A refusal sorted by status, then code, then (for 403 only) the message.
DecoderError account_state_of(std::uint16_t status, const std::optional<std::string>& code,
                              std::string_view message);

// A whole answer as JSON, or the reader's description of why it is none (no byte of the answer
// in it).
Result<nlohmann::json> read_answer_json(std::string_view body);

// What an account call's refusal (status 400 or more) says, whatever its body is.
AccountError account_refusal(std::uint16_t status, std::string_view body);
// The same for a decoder call.
DecoderError decoder_refusal(std::uint16_t status, std::string_view body);

// The terms version of the info answer: a string as it is, a non-negative integer's digits,
// else "1".
std::string read_web_info(const nlohmann::json& answer);

struct AccountLink {
    std::string device_id;
    std::string decoder_secret;  // never empty
};

// The link answer: a string device_id (empty: the one sent is kept) and a non-empty
// decoder_secret; none otherwise.
std::optional<AccountLink> read_account_link(const nlohmann::json& answer, std::string_view sent_device_id);

// The claim answer's decoder_secret when it holds a string; none while the claim is pending.
std::optional<std::string> read_claim(const nlohmann::json& answer);

struct TokenInfo {
    std::string token;
    std::string tier;
    std::int64_t token_expires_at = 0;
    std::int64_t refresh_after = 0;  // Unix seconds
    bool operator==(const TokenInfo&) const = default;
};

// The token answer, strictly: an object with the four members (others ignored), or an array of
// the four in that order; integers without fraction or exponent within 64 bits signed. The
// error text names the member at fault, never its value.
Result<TokenInfo> read_token_info(const nlohmann::json& answer);

// 1 to 24 of A-Z, a-z, 0-9, '+', '-', '.', '_'; none otherwise, and the token call then goes
// without the version header.
std::optional<std::string> valid_version_text(std::string_view text);

}  // namespace wyr::remote
