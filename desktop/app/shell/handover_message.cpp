/*
 * Turns the hand-over between two launches into JSON text and back. Each writer has a reader that
 * uses the same member names, so both must change together. The readers accept any text: what
 * cannot be parsed as an object gives no message or an empty address, not an exception.
 */
#include "handover_message.hpp"

#include <nlohmann/json.hpp>

#include "json_reader.hpp"

namespace wyr {
namespace {

using nlohmann::json;

// A stray invalid byte in an argument or a folder name becomes a replacement character
// instead of failing the whole message.
std::string dump(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The type is checked first because get<std::string> throws on other types; a number under the key
// reads as empty.
std::string text_member(const json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

std::string write_handover_message(const HandoverMessage& message) {
    return dump(json{{"arguments", message.arguments}, {"folder", message.working_folder}});
}

std::optional<HandoverMessage> read_handover_message(std::string_view text) {
    const auto read = read_json(text);
    if (!read.ok() || !read.value().is_object()) return std::nullopt;
    const json& message = read.value();
    HandoverMessage result;
    // The order is kept: ["a", 5, "b"] yields "a" and "b".
    if (const auto arguments = message.find("arguments"); arguments != message.end() && arguments->is_array())
        for (const json& argument : *arguments)
            if (argument.is_string()) result.arguments.push_back(argument.get<std::string>());
    result.working_folder = text_member(message, "folder");
    return result;
}

std::string write_handover_reply(std::string_view address) {
    return dump(json{{"address", address}});
}

std::string read_handover_reply(std::string_view text) {
    const auto read = read_json(text);
    if (!read.ok() || !read.value().is_object()) return {};
    return text_member(read.value(), "address");
}

}  // namespace wyr
