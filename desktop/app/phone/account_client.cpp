/*
 * Makes the HTTPS calls for the account and for the decoder's own claim and token. Each public
 * method builds a JSON body and hands it to its class's call, which checks the base URL, runs one
 * exchange and sorts the outcome into a failure or parsed JSON; a reader from the remote namespace
 * then picks out the fields. The two classes share the exchange but differ in their error types.
 * Failures are returned as values in the variant, so callers must test for the error first.
 */
#include "account_client.hpp"

#include <algorithm>

#include "https_client.hpp"

namespace wyr::phone {
namespace {

using nlohmann::json;
using remote::AccountError;
using remote::DecoderError;
using remote::DecoderProblem;

// With failure set, status is 0 and body is empty. Without it the server did answer, though
// possibly with an error status.
struct Exchange {
    std::optional<Error> failure;  // no answer at all
    std::uint16_t status = 0;
    std::string body;
};

Exchange exchange(const AccountLimits& limits, bool post, std::string url, const json* body,
                  const std::optional<std::string>& version) {
    http::Request request;
    request.method = post ? http::Method::post : http::Method::get;
    request.url = std::move(url);
    // Lets error statuses come back as answers, so that both call methods can read the refusal
    // from the body.
    request.any_status = true;
    request.same_origin_redirects = true;
    if (body != nullptr) {
        // A text that is no UTF-8 (a computer name) must not end the call.
        request.body = body->dump(-1, ' ', false, json::error_handler_t::replace);
        request.headers.push_back({"Content-Type", "application/json"});
    }
    if (version) request.headers.push_back({"X-WYR-Decoder-Version", *version});
    http::Limits client_limits;
    client_limits.total_timeout = limits.total_timeout;
    // Connecting can't be given longer than the whole request: a total of 5 s cuts the default 10
    // s for connecting to 5 s.
    client_limits.connect_timeout = std::min(limits.connect_timeout, limits.total_timeout);
    client_limits.max_body_bytes = limits.max_body_bytes;
    http::HttpsClient client(client_limits);
    auto answer = client.send(request);
    if (!answer.ok()) return {answer.error(), 0, {}};
    // Clamped before narrowing to 16 bits: 70000 would wrap to 4464, but becomes 65535.
    const long status = std::clamp<long>(answer.value().status, 0, 65535);
    return {std::nullopt, static_cast<std::uint16_t>(status), std::move(answer.value().body)};
}

}  // namespace

AccountLimits account_call_limits() {
    return AccountLimits{};
}

AccountLimits decoder_call_limits() {
    // Only the total changes; the connect time-out and the body limit keep their defaults.
    AccountLimits limits;
    limits.total_timeout = std::chrono::seconds(15);
    return limits;
}

AccountClient::AccountClient(std::string_view relay_url, AccountLimits limits)
    : base_(remote::account_base(relay_url)), limits_(limits) {}

// Without a body the request also goes without a Content-Type. A status below 400 counts as
// success only if its body reads as JSON. The last field of AccountError is true when the server
// can't be reached or its answer can't be read, and false when the base URL is refused.
AccountOutcome<json> AccountClient::call(bool post, std::string_view path, const json* body) const {
    // Comes before the exchange, so that no password or code is sent to a base that was refused.
    if (const auto why = remote::insecure_base_text(base_)) return AccountError{0, std::nullopt, *why, false};
    Exchange answer = exchange(limits_, post, base_ + std::string(path), body, std::nullopt);
    if (answer.failure)
        return AccountError{0, std::nullopt, "can't reach the server (" + answer.failure->text + ")", true};
    if (answer.status >= 400) return remote::account_refusal(answer.status, answer.body);
    auto read = remote::read_answer_json(answer.body);
    if (!read.ok()) return AccountError{0, std::nullopt, "bad answer from the server: " + read.error().text, true};
    return std::move(read).value();
}

AccountOutcome<std::string> AccountClient::fetch_web_info() const {
    auto answer = call(false, "/v1/web/info", nullptr);
    // Once the error has been returned, the variant can only hold JSON, so the std::get below
    // can't throw. The other methods follow the same order.
    if (auto* failure = std::get_if<AccountError>(&answer)) return *failure;
    return remote::read_web_info(std::get<json>(answer));
}

namespace {

// For calls where only success matters: a failure passes through and the JSON is discarded. The
// body must still have been readable, because call has already turned an unreadable one into an
// error.
AccountOutcome<std::monostate> dropped(AccountOutcome<json> answer) {
    if (auto* failure = std::get_if<AccountError>(&answer)) return *failure;
    return std::monostate{};
}

}  // namespace

AccountOutcome<std::monostate> AccountClient::register_account(const std::string& email, const std::string& password,
                                                               const std::string& tos_version) const {
    const json body = {{"email", email}, {"password", password}, {"accept_tos", true}, {"tos_version", tos_version}};
    return dropped(call(true, "/v1/register", &body));
}

AccountOutcome<std::monostate> AccountClient::verify_email(const std::string& email, const std::string& code) const {
    const json body = {{"email", email}, {"code", code}};
    return dropped(call(true, "/v1/verify", &body));
}

AccountOutcome<std::monostate> AccountClient::resend_code(const std::string& email) const {
    const json body = {{"email", email}};
    return dropped(call(true, "/v1/resend", &body));
}

AccountOutcome<remote::AccountLink> AccountClient::link_account(const std::string& email, const std::string& password,
                                                                const std::string& device_id,
                                                                const std::string& name) const {
    const json body = {{"email", email}, {"password", password}, {"device_id", device_id}, {"name", name}};
    auto answer = call(true, "/v1/decoder/link", &body);
    if (auto* failure = std::get_if<AccountError>(&answer)) return *failure;
    // The answer was valid JSON by now; an empty result means that it held no usable link, which
    // is reported with the last field false, unlike an unreadable answer.
    auto link = remote::read_account_link(std::get<json>(answer), device_id);
    if (!link) return AccountError{0, std::nullopt, "the server didn't return the account link", false};
    return *std::move(link);
}

DecoderClient::DecoderClient(std::string_view relay_url, AccountLimits limits)
    : base_(remote::account_base(relay_url)), limits_(limits) {}

// Stores the text unchecked; fetch_decoder_token checks it on each call. Returns the client itself
// so that the setting can be chained to the construction.
DecoderClient& DecoderClient::with_decoder_version(std::string version) {
    version_ = std::move(version);
    return *this;
}

// Always a POST with a body. No answer and an unreadable answer both become unreachable, while a
// refused base URL becomes other and an error status is sorted by decoder_refusal. The version is
// a parameter because only the token call announces it.
DecoderOutcome<json> DecoderClient::call(std::string_view path, const json& body,
                                         const std::optional<std::string>& version) const {
    if (const auto why = remote::insecure_base_text(base_)) return DecoderError{DecoderProblem::other, *why};
    Exchange answer = exchange(limits_, true, base_ + std::string(path), &body, version);
    if (answer.failure) return DecoderError{DecoderProblem::unreachable, answer.failure->text};
    if (answer.status >= 400) return remote::decoder_refusal(answer.status, answer.body);
    auto read = remote::read_answer_json(answer.body);
    if (!read.ok()) return DecoderError{DecoderProblem::unreachable, "bad answer: " + read.error().text};
    return std::move(read).value();
}

DecoderOutcome<std::optional<std::string>> DecoderClient::claim_decoder(const std::string& device_id,
                                                                         const std::string& claim_code) const {
    // The claim never announces the version.
    auto answer = call("/v1/decoder/claim", {{"device_id", device_id}, {"claim_code", claim_code}}, std::nullopt);
    // A failed call stays apart from a claim still waiting: the first is a DecoderError, the
    // second a success with an empty optional.
    if (auto* failure = std::get_if<DecoderError>(&answer)) return *failure;
    return remote::read_claim(std::get<json>(answer));
}

DecoderOutcome<remote::TokenInfo> DecoderClient::fetch_decoder_token(const std::string& device_id,
                                                                     const std::string& decoder_secret) const {
    auto answer = call("/v1/decoder/token", {{"device_id", device_id}, {"decoder_secret", decoder_secret}},
                       remote::valid_version_text(version_));
    if (auto* failure = std::get_if<DecoderError>(&answer)) return *failure;
    auto token = remote::read_token_info(std::get<json>(answer));
    // JSON that holds no usable token is treated like an unreadable answer, so the caller sees
    // unreachable in both cases.
    if (!token.ok()) return DecoderError{DecoderProblem::unreachable, "bad answer: " + token.error().text};
    return std::move(token).value();
}

}  // namespace wyr::phone
