#pragma once
// The seam between the page's bridge and the back end's commands and events.
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "wyr/result.hpp"

namespace wyr {

// The answer of one command: its JSON value, or its Error (the account and support commands
// put the object the page reads in the details).
using CommandReply = std::function<void(Result<nlohmann::json>)>;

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
