#include "bridge_frames.hpp"

#include <set>
#include <vector>

#include "args.hpp"
#include "json_reader.hpp"

namespace wyr {

namespace {
constexpr const char* kMalformed = "The program could not read this request.";

// Replacement characters keep a stray invalid byte in a text from failing the whole frame.
std::string dump(const nlohmann::json& j) {
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The frame's own members that are no list or object, the rest left unbuilt: enough to find
// the id of a frame too deep to read.
nlohmann::json top_level_scalars(std::string_view text) {
    using Event = nlohmann::json::parse_event_t;
    const auto keep = [](int depth, Event event, const nlohmann::json&) {
        return depth == 0 || (depth == 1 && (event == Event::key || event == Event::value));
    };
    return nlohmann::json::parse(text, keep, /*allow_exceptions=*/false);
}

// A member named twice inside the arguments: the JSON value keeps only one, so the frame's text
// is walked once more to find it.
struct DuplicateMember {
    std::string argument;  // the argument it is in (itself, when the argument is named twice)
    std::string field;
};

class DuplicateFinder : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        levels_.push_back({true, {}, {}});
        return true;
    }
    bool start_array(std::size_t) override {
        levels_.push_back({false, {}, {}});
        return true;
    }
    bool end_object() override { return end(); }
    bool end_array() override { return end(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }
    bool key(string_t& name) override {
        Level& level = levels_.back();
        level.key = name;
        if (level.keys.insert(name).second) return true;
        if (levels_.size() >= 2 && levels_[0].key == "args") {
            found = DuplicateMember{levels_.size() >= 3 ? levels_[1].key : name, name};
            return false;
        }
        return true;
    }

    std::optional<DuplicateMember> found;

private:
    struct Level {
        bool object;
        std::set<std::string> keys;
        std::string key;  // the member being read
    };
    bool end() {
        levels_.pop_back();
        return true;
    }
    std::vector<Level> levels_;
};

std::optional<DuplicateMember> duplicate_in_arguments(std::string_view text) {
    DuplicateFinder finder;
    nlohmann::json::sax_parse(text, &finder, nlohmann::json::input_format_t::json, /*strict=*/false);
    return finder.found;
}

// A valid id: a whole number or a text.
const nlohmann::json* find_id(const nlohmann::json& frame) {
    const auto id = frame.find("id");
    return id != frame.end() && (id->is_number_integer() || id->is_string()) ? &*id : nullptr;
}
}  // namespace

ParsedFrame parse_call_frame(std::string_view text) {
    if (!json_nesting_within_limit(text)) {
        const nlohmann::json frame = top_level_scalars(text);
        const nlohmann::json* id = frame.is_object() ? find_id(frame) : nullptr;
        if (id == nullptr) return {};
        return {std::nullopt,
                answer_frame(*id, Error{ErrorCode::invalid_argument, json_too_deep_error("The request")})};
    }
    auto read = read_json(text);
    if (!read.ok() || !read.value().is_object()) return {};
    nlohmann::json frame = std::move(read).value();
    const nlohmann::json* id = find_id(frame);
    if (id == nullptr) return {};

    auto cmd = frame.find("cmd");
    auto args = frame.find("args");
    bool args_ok = args == frame.end() || args->is_object() || args->is_null();
    if (cmd == frame.end() || !cmd->is_string() || !args_ok)
        return {std::nullopt, answer_frame(*id, Error{ErrorCode::invalid_argument, kMalformed})};

    if (const auto duplicate = duplicate_in_arguments(text)) {
        const std::string refusal = argument_error_text(cmd->get<std::string>(), duplicate->argument,
                                                        "duplicate field `" + duplicate->field + "`");
        return {std::nullopt, answer_frame(*id, Error{ErrorCode::invalid_argument, refusal})};
    }
    // Moved, not copied: the arguments may be the bulk of a large frame.
    nlohmann::json call_args =
        (args == frame.end() || args->is_null()) ? nlohmann::json::object() : std::move(*args);
    return {CommandCall{*id, cmd->get<std::string>(), std::move(call_args)}, std::nullopt};
}

std::string answer_frame(const nlohmann::json& id, const Result<nlohmann::json>& outcome) {
    nlohmann::json frame{{"id", id}};
    if (outcome.ok()) {
        frame["ok"] = outcome.value();
        return dump(frame);
    }
    const Error& error = outcome.error();
    frame["err"] = error.text;
    frame["code"] = code_name(error.code);
    if (!error.details.is_null()) frame["details"] = error.details;
    return dump(frame);
}

std::string event_frame(const std::string& event, const nlohmann::json& payload) {
    return dump(nlohmann::json{{"event", event}, {"payload", payload}});
}

}  // namespace wyr
