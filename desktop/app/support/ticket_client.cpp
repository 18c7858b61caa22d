/*
 * Each public call builds a path and, for a post, a JSON body, then hands both to ticket_call(),
 * which does the whole exchange. A TicketError from there reaches the caller unchanged; on success
 * the two reads pass the JSON on, creation takes the new number out of it, and replies and uploads
 * discard it through dropped(). The members are set in the constructor and only read afterwards,
 * as every call is const and builds its own request and client.
 */
#include "ticket_client.hpp"

#include <span>

#include "https_client.hpp"
#include "wyr/remote/account.hpp"
#include "wyr/remote/wire.hpp"

namespace wyr::support {
namespace {

using nlohmann::json;
using remote::TicketError;

// ticket_path(7, "/reply") gives /v1/decoder/tickets/7/reply; without the second argument the path
// is the ticket itself.
std::string ticket_path(std::uint64_t id, std::string_view below = {}) {
    return "/v1/decoder/tickets/" + std::to_string(id) + std::string(below);
}

// Keeps the failure and throws away the JSON. The answer must still have parsed, because
// ticket_call() reports unreadable JSON as a failure before this runs.
TicketOutcome<std::monostate> dropped(TicketOutcome<json> answer) {
    if (auto* failure = std::get_if<TicketError>(&answer)) return *failure;
    return std::monostate{};
}

}  // namespace

// A base that is not https is not refused here; each call then fails in ticket_call() before
// anything is sent.
TicketClient::TicketClient(std::string_view relay_url, std::string device_id, std::string decoder_secret,
                           TicketLimits limits)
    : base_url_(remote::account_base(relay_url)),
      device_id_(std::move(device_id)),
      decoder_secret_(std::move(decoder_secret)),
      limits_(limits) {}

// The path is appended to the base as it is, so it must begin with a slash. Failures are told
// apart in order: address, transport or size, status, then JSON.
TicketOutcome<json> TicketClient::ticket_call(TicketMethod method, std::string_view path, const json* body) const {
    // A ws:// relay gives an http:// base: the decoder secret would cross the network in clear.
    if (!base_url_.starts_with("https://"))
        return remote::unreachable("the ticket service's address is not a secure https address");
    http::Request request;
    request.method = method == TicketMethod::post ? http::Method::post : http::Method::get;
    request.url = base_url_ + std::string(path);
    // A refusal must come back as an answer rather than an error, since its status and body are
    // needed for ticket_refusal() below.
    request.any_status = true;
    request.same_origin_redirects = true;
    request.headers.push_back({std::string(remote::kDecoderIdHeader), device_id_, true});
    request.headers.push_back({std::string(remote::kDecoderSecretHeader), decoder_secret_, true});
    if (body != nullptr) {
        // With the default handler dump() throws on text that is not valid UTF-8; this one puts a
        // replacement character there, so a stray byte in a log or file name does not stop the
        // request.
        request.body = body->dump(-1, ' ', false, json::error_handler_t::replace);
        request.headers.push_back({"Content-Type", "application/json"});
    }
    http::Limits client_limits;
    client_limits.total_timeout = limits_.total_timeout;
    // Connecting may not outlast the whole request: a total of 10 s with a connect limit of 30 s
    // gives 10 s for both.
    client_limits.connect_timeout = std::min(limits_.connect_timeout, limits_.total_timeout);
    client_limits.max_body_bytes = limits_.max_answer_bytes;
    http::HttpsClient client(client_limits);
    auto answer = client.send(request);
    if (!answer.ok()) {
        const Error& error = answer.error();
        // value() throws on JSON that is not an object, so the type is checked first.
        if (error.details.is_object() && error.details.value("too_large", false))
            return remote::bad_answer("answer too large");
        return remote::unreachable(error.text);
    }
    const long status = answer.value().status;
    if (status >= 400) return remote::ticket_refusal(static_cast<unsigned>(status), answer.value().body);
    auto read = remote::read_answer_json(answer.value().body);
    if (!read.ok()) return remote::bad_answer(read.error().text);
    return std::move(read).value();
}

TicketOutcome<json> TicketClient::list_tickets() const {
    return ticket_call(TicketMethod::get, "/v1/decoder/tickets", nullptr);
}

TicketOutcome<json> TicketClient::get_ticket(std::uint64_t id) const {
    return ticket_call(TicketMethod::get, ticket_path(id), nullptr);
}

TicketOutcome<std::uint64_t> TicketClient::create_ticket(const std::string& category, const std::string& subject,
                                                         const std::string& body,
                                                         const std::string& device_info) const {
    const json request = {{"category", category}, {"subject", subject}, {"body", body}, {"device_info", device_info}};
    auto answer = ticket_call(TicketMethod::post, "/v1/decoder/tickets", &request);
    if (auto* failure = std::get_if<TicketError>(&answer)) return *failure;
    // std::get cannot throw here, as the failure case has already returned.
    const auto id = remote::read_ticket_id(std::get<json>(answer));
    if (!id) return TicketError{std::string(remote::kNoTicketNumber), false};
    return *id;
}

TicketOutcome<std::monostate> TicketClient::reply_ticket(std::uint64_t id, const std::string& body) const {
    const json request = {{"body", body}};
    return dropped(ticket_call(TicketMethod::post, ticket_path(id, "/reply"), &request));
}

TicketOutcome<std::monostate> TicketClient::attach_ticket_file(std::uint64_t id, const std::string& kind,
                                                               const std::string& name, const std::string& mime,
                                                               std::string_view data) const {
    // A view, not a copy: `data` has to stay valid only until the encoding on the next line is
    // done.
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    // 300 bytes become 400 characters. Base64 is plain ASCII, so the UTF-8 replacement in
    // ticket_call() cannot alter the file's content.
    const json request = {{"kind", kind}, {"name", name}, {"mime", mime}, {"data_b64", remote::base64_encode(bytes)}};
    return dropped(ticket_call(TicketMethod::post, ticket_path(id, "/files"), &request));
}

}  // namespace wyr::support
