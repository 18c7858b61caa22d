/*
 * Reads the id or the error message from a JSON reply, treating malformed JSON like a reply that
 * lacks the field.
 */
#include "wyr/wire/services/qslmaster_reply.hpp"

#include <nlohmann/json.hpp>

namespace wyr::wire::services {
namespace {

nlohmann::json object_of(std::string_view body) {
    // The last argument makes a parse error return a discarded value instead of throwing. It
    // becomes null, on which find gives end().
    nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
    return value.is_object() ? value : nlohmann::json();
}

}  // namespace

std::optional<std::string> parse_qslmaster_reply(std::string_view body) {
    const nlohmann::json reply = object_of(body);
    const auto status = reply.find("status");
    if (status == reply.end() || *status != "ok") return std::nullopt;
    const auto id = reply.find("id");
    if (id != reply.end() && id->is_string()) return id->get<std::string>();
    // A numeric id is returned as its JSON text, 42 as "42".
    if (id != reply.end() && id->is_number()) return id->dump();
    return "queued";
}

std::optional<std::string> qslmaster_error_message(std::string_view body) {
    const nlohmann::json reply = object_of(body);
    const auto message = reply.find("message");
    if (message == reply.end() || !message->is_string()) return std::nullopt;
    return message->get<std::string>();
}

}  // namespace wyr::wire::services
