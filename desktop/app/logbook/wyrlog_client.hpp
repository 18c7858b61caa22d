#pragma once
// Requests to the WYRlog service: the one authorised JSON request every logbook call shares,
// its failure and the operator's texts for it, and a contact in the service's form.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "https_client.hpp"
#include "qso_dto_reader.hpp"

namespace wyr::logbook {

using Json = nlohmann::json;

inline constexpr std::string_view kWyrlogApiPath = "/wp-json/wyrlog/v1";

// Who we say we are to the service, and how long one request may take.
struct WyrlogAgent {
    std::string user_agent;
    std::chrono::milliseconds time_limit{30'000};
};

struct WyrlogError {
    // The reply's status (400 or more); 0 when no reply came.
    std::uint16_t status = 0;
    // The reply's "code" when it is a string.
    std::string code;
    // The reply's "message" (else "error") when a string; without a reply "Could not reach
    // WYRlog: {why}".
    std::string message;
};

using WyrlogReply = std::variant<Json, WyrlogError>;

// One request to "{server}/wp-json/wyrlog/v1{path}" with the key as a bearer token, on a client
// of its own. A reply below 400 gives its body as JSON (null when the body is empty or no JSON);
// any other status, or none, a WyrlogError. The key goes to the server's own host only.
WyrlogReply wyrlog_request(const WyrlogAgent& agent, std::string_view server, std::string_view key,
                           http::Method method, std::string_view path, const std::optional<Json>& body);

// The operator's text for a failure; 401, 403 and 429 have fixed texts whatever the reply said.
std::string wyrlog_error_text(const WyrlogError& error);

// The service's form of a contact, members in name order: band (left out when empty),
// callsign, date, freq (MHz; left out when 0 or less), grid, mode, notes, rst_rcvd, rst_sent,
// time.
Json wyrlog_qso_json(const log::QsoDto& qso);

// The member `key` of an object when it is a whole number from 0 to 2^64-1.
std::optional<std::uint64_t> count_member(const Json& object, std::string_view key);

// The parsed body of an answer: null when it is not UTF-8 text or not JSON.
Json parse_reply_body(std::string_view body);

}  // namespace wyr::logbook
