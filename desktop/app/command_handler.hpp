#pragma once
// The seam between the page's bridge and the back end's commands and events.
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace wyr {

// The outcome of one command: a JSON value, or the user-facing text of its failure.
struct CommandOutcome {
  bool ok = true;
  nlohmann::json value;
  std::string error;

  static CommandOutcome success(nlohmann::json value) { return {true, std::move(value), {}}; }
  static CommandOutcome failure(std::string text) { return {false, nullptr, std::move(text)}; }
};

using CommandReply = std::function<void(CommandOutcome)>;

// Runs the page's commands. reply must be called exactly once, from any thread,
// so that a command may finish later on a worker.
class CommandHandler {
public:
  virtual ~CommandHandler() = default;
  virtual void invoke(const std::string& cmd, nlohmann::json args, CommandReply reply) = 0;
};

// Pushes a named event with a JSON payload to every window; callable from any thread.
class EventSink {
public:
  virtual ~EventSink() = default;
  virtual void emit(const std::string& event, const nlohmann::json& payload) = 0;
};

}  // namespace wyr
