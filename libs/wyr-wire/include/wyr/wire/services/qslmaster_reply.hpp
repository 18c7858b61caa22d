#pragma once
// QSL Master's JSON answers to an uploaded record.
#include <optional>
#include <string>
#include <string_view>

namespace wyr::wire::services {

// For a JSON object whose "status" is "ok": its "id" (a text, or a number written in decimal),
// or "queued" when it has none. Nothing for any other body, {"status":"failed","ok":false}
// among them.
std::optional<std::string> parse_qslmaster_reply(std::string_view body);

// The "message" text of a JSON object; nothing for any other body.
std::optional<std::string> qslmaster_error_message(std::string_view body);

}  // namespace wyr::wire::services
