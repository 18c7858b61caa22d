#pragma once
// The bridge's JSON frames: calls {id, cmd, args}, answers {id, ok} / {id, err, code, details?},
// events {event, payload}.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "command_handler.hpp"

namespace wyr {

struct CommandCall {
    nlohmann::json id;  // echoed back as given (number or string)
    std::string cmd;
    nlohmann::json args;  // an object; {} when the page sent none
};

// A readable call, or the answer to send back for an unreadable one
// (nullopt answer too when the frame carries no id to answer to).
struct ParsedFrame {
    std::optional<CommandCall> call;
    std::optional<std::string> refusal;
};

ParsedFrame parse_call_frame(std::string_view text);
std::string answer_frame(const nlohmann::json& id, const Result<nlohmann::json>& outcome);
std::string event_frame(const std::string& event, const nlohmann::json& payload);

}  // namespace wyr
