#pragma once
// Commands that answer at once, looked up by name.
#include <functional>
#include <map>
#include <string>

#include "command_handler.hpp"

namespace wyr {

class CommandTable : public CommandHandler {
public:
  // Answers the command's value; a thrown std::exception becomes its user-facing failure.
  using Handler = std::function<nlohmann::json(const nlohmann::json& args)>;

  void add(const std::string& cmd, Handler handler);
  void invoke(const std::string& cmd, nlohmann::json args, CommandReply reply) override;

private:
  std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace wyr
