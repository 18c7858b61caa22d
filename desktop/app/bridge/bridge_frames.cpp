#include "bridge_frames.hpp"

namespace wyr {

namespace {
constexpr const char* kMalformed = "The program could not read this request.";

// Replacement characters keep a stray invalid byte in a text from failing the whole frame.
std::string dump(const nlohmann::json& j) {
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace

ParsedFrame parse_call_frame(std::string_view text) {
    auto frame = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!frame.is_object()) return {};
    auto id = frame.find("id");
    if (id == frame.end() || !(id->is_number_integer() || id->is_string())) return {};

    auto cmd = frame.find("cmd");
    auto args = frame.find("args");
    bool args_ok = args == frame.end() || args->is_object() || args->is_null();
    if (cmd == frame.end() || !cmd->is_string() || !args_ok)
        return {std::nullopt,
                answer_frame(*id, CommandOutcome::failure(kMalformed, error_code::kBadRequest))};

    // Moved, not copied: the arguments may be the bulk of a large frame.
    nlohmann::json call_args =
        (args == frame.end() || args->is_null()) ? nlohmann::json::object() : std::move(*args);
    return {CommandCall{*id, cmd->get<std::string>(), std::move(call_args)}, std::nullopt};
}

std::string answer_frame(const nlohmann::json& id, const CommandOutcome& outcome) {
    nlohmann::json frame{{"id", id}};
    if (outcome.ok)
        frame["ok"] = outcome.value;
    else {
        frame["err"] = outcome.error;
        if (!outcome.code.empty()) frame["code"] = outcome.code;
    }
    return dump(frame);
}

std::string event_frame(const std::string& event, const nlohmann::json& payload) {
    return dump(nlohmann::json{{"event", event}, {"payload", payload}});
}

}  // namespace wyr
