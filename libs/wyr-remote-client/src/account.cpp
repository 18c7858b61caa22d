/*
 * Turns the relay address into the HTTP base of the account service and turns that service's
 * answers into typed values. A successful body is parsed by read_answer_json, and the resulting
 * value goes to the read_ function for the expected answer. A refusal's raw body goes with its
 * HTTP status to account_refusal or decoder_refusal, which also accept a body that is not JSON.
 * Nothing here does network input or output or keeps state between calls, so a result depends on
 * the arguments alone.
 */
#include "wyr/remote/account.hpp"

#include <limits>

namespace wyr::remote {
namespace {

using nlohmann::json;

// Wider than JSON's own white space, which lacks form feed and vertical tab: a body of only those
// is reported as empty, not as a syntax error.
constexpr std::string_view kBlank = " \t\n\r\f\v";

void replace_first(std::string& text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
}

void drop_trailing_slashes(std::string& text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// A member of an answer object when it is a string.
std::optional<std::string> string_member(const json& answer, const char* name) {
    if (!answer.is_object()) return std::nullopt;
    const auto found = answer.find(name);
    if (found == answer.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// A refusal's body as JSON; one that is not reads as an answer without members.
json refusal_body(std::string_view body) {
    // With exceptions off, a failed parse yields a discarded value. That is not an object, so
    // string_member finds nothing in it and the callers fall back to the status.
    return json::parse(body, nullptr, false);
}

// The texts passed in name a member or a count, never a value, since one of the values is the
// token itself.
Error bad_token(std::string text) {
    return Error{ErrorCode::io, std::move(text)};
}

Result<std::string> token_text(const json& value, const char* name) {
    if (!value.is_string()) return bad_token(std::string("the member ") + name + " is not a string");
    return value.get<std::string>();
}

Result<std::int64_t> token_integer(const json& value, const char* name) {
    // nlohmann keeps "1.0", "1e3" and integers beyond 64 bits as floating point.
    if (!value.is_number_integer())
        return bad_token(std::string("the member ") + name + " is not a whole number without fraction or exponent");
    // The parser stores non-negative integers as unsigned, so this check must precede the signed
    // read: 9223372036854775808 would otherwise come back negative. Negative numbers skip the
    // check and are accepted.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return bad_token(std::string("the member ") + name + " is out of range");
    return value.get<std::int64_t>();
}

// The order is part of the format: token_from picks values by index, and the array form of the
// answer has no names to correct a swap.
constexpr const char* kTokenMembers[] = {"token", "tier", "token_expires_at", "refresh_after"};

Result<TokenInfo> token_from(const json* values[4]) {
    TokenInfo info;
    WYR_TRY(info.token, token_text(*values[0], kTokenMembers[0]));
    WYR_TRY(info.tier, token_text(*values[1], kTokenMembers[1]));
    WYR_TRY(info.token_expires_at, token_integer(*values[2], kTokenMembers[2]));
    WYR_TRY(info.refresh_after, token_integer(*values[3], kTokenMembers[3]));
    return info;
}

}  // namespace

std::string relay_to_http_base(std::string_view relay_url) {
    const auto first = relay_url.find_first_not_of(kBlank);
    if (first == std::string_view::npos) return {};
    const auto last = relay_url.find_last_not_of(kBlank);
    std::string base(relay_url.substr(first, last - first + 1));
    replace_first(base, "wss://", "https://");
    replace_first(base, "ws://", "http://");
    drop_trailing_slashes(base);
    // Works only after the trailing slashes are gone, as "/ws/" does not end in "/ws". One "/ws"
    // is removed, and a slash before it stays.
    if (base.size() >= 3 && base.compare(base.size() - 3, 3, "/ws") == 0) base.resize(base.size() - 3);
    return base;
}

// The second pass matters when cutting "/ws" uncovers another slash: "host//ws" leaves "host/" in
// the first function and "host" here.
std::string account_base(std::string_view relay_url) {
    std::string base = relay_to_http_base(relay_url);
    drop_trailing_slashes(base);
    return base;
}

std::optional<std::string> insecure_base_text(std::string_view base) {
    if (starts_with(base, "https://")) return std::nullopt;
    if (starts_with(base, "http://"))
        return "The relay address starts with ws://, so the account service would be reached without "
               "encryption and the password sent in clear. Use a wss:// relay address.";
    if (base.empty()) return "This build names no relay address, so there is no account service to reach.";
    return "The account service's address is not a secure (https) address. Check the relay address.";
}

json account_error_json(const AccountError& error) {
    // nlohmann's objects keep their keys sorted, as the page expects them.
    return json{{"code", error.code ? json(*error.code) : json(nullptr)},
                {"message", error.message},
                {"offline", error.offline},
                {"status", error.status}};
}

// For a 403 the machine-readable code decides first; the message is searched for "suspended" only
// when the code is absent or unknown.
DecoderError account_state_of(std::uint16_t status, const std::optional<std::string>& code,
                              std::string_view message) {
    if (status == 401) return {DecoderProblem::unauthorized, {}};
    if (status == 403) {
        if (code == "no_plan") return {DecoderProblem::no_plan, {}};
        if (code == "declaration_required") return {DecoderProblem::declaration_required, {}};
        if (message.find("suspended") != std::string_view::npos) return {DecoderProblem::suspended, {}};
        return {DecoderProblem::other, std::string(message)};
    }
    // Rate limiting counts as unreachable, like a server failure, and the server's message is
    // replaced by the status: 503 gives "server answered 503".
    if (status == 429 || (status >= 500 && status <= 599))
        return {DecoderProblem::unreachable, "server answered " + std::to_string(status)};
    return {DecoderProblem::other, std::string(message)};
}

Result<json> read_answer_json(std::string_view body) {
    if (body.find_first_not_of(kBlank) == std::string_view::npos)
        return Error{ErrorCode::io, "the answer is empty"};
    // parse_error derives from json::exception, so its handler has to stay first or the byte
    // position would be lost.
    try {
        return json::parse(body);
    } catch (const json::parse_error& e) {
        // nlohmann's own text quotes what it last read, which may be part of a secret.
        return Error{ErrorCode::io, "the answer is not JSON (at byte " + std::to_string(e.byte) + ")"};
    } catch (const json::exception&) {
        // A number beyond what a double holds ("1e400") is out of range, not a syntax error.
        return Error{ErrorCode::io, "the answer holds a number out of range"};
    }
}

AccountError account_refusal(std::uint16_t status, std::string_view body) {
    const json answer = refusal_body(body);
    AccountError error;
    error.status = status;
    error.code = string_member(answer, "code");
    const auto message = string_member(answer, "error");
    if (message)
        error.message = *message;
    else if (status == 404)
        error.message = "the account service wasn't found on the server (404). It may not be switched on yet.";
    else
        error.message = "the server answered " + std::to_string(status);
    // A 404 that carries an "error" string, even an empty one, is a real answer from the service
    // and not offline; a 5xx is offline with or without a text.
    error.offline = status >= 500 || (status == 404 && !message);
    return error;
}

DecoderError decoder_refusal(std::uint16_t status, std::string_view body) {
    const json answer = refusal_body(body);
    return account_state_of(status, string_member(answer, "code"),
                            string_member(answer, "error").value_or("server error"));
}

// Gives the terms version as text whether it was sent as a string or a number: 3 and "3" both give
// "3". A missing, negative, fractional or otherwise typed value gives "1".
std::string read_web_info(const json& answer) {
    if (!answer.is_object()) return "1";
    const auto found = answer.find("tos_version");
    if (found == answer.end()) return "1";
    if (found->is_string()) return found->get<std::string>();
    if (found->is_number_unsigned()) return std::to_string(found->get<std::uint64_t>());
    // Parsed text never gets here with a non-negative number, as the parser stores those as
    // unsigned; a json value built in code from a signed integer can.
    if (found->is_number_integer() && found->get<std::int64_t>() >= 0) return std::to_string(found->get<std::int64_t>());
    return "1";
}

// Both members must be strings and the secret non-empty. An empty "device_id" means the id that
// was sent stays in force, while a missing one voids the answer.
std::optional<AccountLink> read_account_link(const json& answer, std::string_view sent_device_id) {
    const auto device_id = string_member(answer, "device_id");
    const auto secret = string_member(answer, "decoder_secret");
    if (!device_id || !secret || secret->empty()) return std::nullopt;
    return AccountLink{device_id->empty() ? std::string(sent_device_id) : *device_id, *secret};
}

std::optional<std::string> read_claim(const json& answer) {
    return string_member(answer, "decoder_secret");
}

// Accepts an object, whose extra members are ignored, or an array of exactly four values in the
// order of kTokenMembers. The pointers refer into `answer`, and token_from copies the values out
// before returning.
Result<TokenInfo> read_token_info(const json& answer) {
    const json* values[4] = {};
    if (answer.is_array()) {
        if (answer.size() != 4)
            return bad_token("the answer holds " + std::to_string(answer.size()) + " values, not 4");
        for (std::size_t i = 0; i < 4; ++i) values[i] = &answer[i];
        return token_from(values);
    }
    if (!answer.is_object()) return bad_token("the answer is not an object");
    for (std::size_t i = 0; i < 4; ++i) {
        const auto found = answer.find(kTokenMembers[i]);
        if (found == answer.end()) return bad_token(std::string("the member ") + kTokenMembers[i] + " is missing");
        values[i] = &*found;
    }
    return token_from(values);
}

// Rejects a bad text whole and never trims or shortens it: "1.4.0+b2" passes, "1.4 beta" fails on
// its space. The explicit ranges keep the test ASCII-only and independent of the locale.
std::optional<std::string> valid_version_text(std::string_view text) {
    if (text.empty() || text.size() > 24) return std::nullopt;
    for (const char c : text) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                             c == '-' || c == '.' || c == '_';
        if (!allowed) return std::nullopt;
    }
    return std::string(text);
}

}  // namespace wyr::remote
