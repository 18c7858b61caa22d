#pragma once
// The commands whose subsystem is not built yet. Each answers one sentence
// saying that its feature is not available yet. A subsystem that arrives
// deletes its rows here and adds its own table to all_command_tables().
#include "dispatcher.hpp"

namespace wyr {

CommandList pending_commands();

}  // namespace wyr
