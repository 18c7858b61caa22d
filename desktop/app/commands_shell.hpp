#pragma once
// The shell's own commands: the heartbeat and close protocol, the program's
// identity, the program log and the settings document.
#include "dispatcher.hpp"

namespace wyr {

CommandList shell_commands();

// The answer of app_info: {name, version, core, threads}.
Json app_identity();

}  // namespace wyr
