#pragma once
// The one reader of JSON texts that come from outside the program: page frames, settings and
// configuration files, hand-over messages and the replies of network peers.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "wyr/result.hpp"

namespace wyr {

// Deeper than any document of ours; copying, comparing and printing a value recurse once per
// level, so a deeper text is refused before any value is built from it.
inline constexpr int kMaxJsonDepth = 256;

// Whether no array or object in `text` lies deeper than kMaxJsonDepth (strings are skipped).
// Says nothing about whether `text` is valid JSON.
bool json_nesting_within_limit(std::string_view text);

// The refusal of a text nested deeper than kMaxJsonDepth: "{what} nests ... levels."
std::string json_too_deep_error(std::string_view what);

// The value of `text`, or why it cannot be read: not JSON, or nested deeper than kMaxJsonDepth.
// JsonType is nlohmann::json, or nlohmann::ordered_json where the members' order is kept.
template <class JsonType = nlohmann::json>
Result<JsonType> read_json(std::string_view text) {
    if (!json_nesting_within_limit(text))
        return Result<JsonType>::failure(ErrorCode::invalid_argument, json_too_deep_error("The text"));
    JsonType value = JsonType::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        return Result<JsonType>::failure(ErrorCode::invalid_argument, "The text is not valid JSON.");
    return value;
}

}  // namespace wyr
