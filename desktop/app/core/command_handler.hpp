#pragma once
// The seam between the page's bridge and the back end's commands and events.
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace wyr {

// Failures the front end must tell apart carry one of these codes beside their sentence.
namespace error_code {
inline constexpr const char* kNotBuilt = "not_built";              // the feature is not in this version
inline constexpr const char* kUnknownCommand = "unknown_command";  // no command has this name
inline constexpr const char* kBadRequest = "bad_request";  // the frame or its arguments are unreadable
inline constexpr const char* kInternal = "internal";       // the handler failed unexpectedly
}  // namespace error_code

// The outcome of one command: a JSON value, or its error value (usually the user-facing
// sentence; the account and support commands answer an object) with an optional code
// (empty for none) from error_code.
struct CommandOutcome {
    bool ok = true;
    nlohmann::json value;
    nlohmann::json error;
    std::string code;

    static CommandOutcome success(nlohmann::json value) { return {true, std::move(value), nullptr, {}}; }
    static CommandOutcome failure(nlohmann::json error, std::string code = {}) {
        return {false, nullptr, std::move(error), std::move(code)};
    }
};

using CommandReply = std::function<void(CommandOutcome)>;

// Runs the page's calls. reply must be called exactly once, from any thread,
// so that a call may finish later on a worker. window is the calling window's label.
class CommandHandler {
public:
    virtual ~CommandHandler() = default;
    virtual void invoke(const std::string& cmd, nlohmann::json args, CommandReply reply,
                        const std::string& window) = 0;
};

// Pushes a named event with a JSON payload to every window; callable from any thread.
// An emit serialises the payload and takes locks, so nothing emits from an audio callback:
// audio code hands its events to a thread of its own, which emits them.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(const std::string& event, const nlohmann::json& payload) = 0;
};

}  // namespace wyr
