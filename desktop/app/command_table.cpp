/*
 * Runs the handler stored under a command name and replies with its value or a failure text.
 */
#include "command_table.hpp"

#include <exception>

namespace wyr {

void CommandTable::add(const std::string& cmd, Handler handler) { handlers_[cmd] = std::move(handler); }

void CommandTable::invoke(const std::string& cmd, nlohmann::json args, CommandReply reply) {
  auto it = handlers_.find(cmd);
  if (it == handlers_.end()) {
    reply(CommandOutcome::failure("Unknown command: " + cmd));
    return;
  }
  // Filled before replying: an exception thrown by reply itself would otherwise bring a second
  // reply.
  CommandOutcome outcome;
  try {
    outcome = CommandOutcome::success(it->second(args));
  } catch (const std::exception& e) {
    outcome = CommandOutcome::failure(e.what());
  }
  reply(std::move(outcome));
}

}  // namespace wyr
