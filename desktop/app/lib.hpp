#pragma once
// The back end as the transport sees it: the nine state objects and every
// command of every subsystem behind one entry, `invoke_handler`.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "command_handler.hpp"
#include "dispatcher.hpp"
#include "files.hpp"
#include "state.hpp"

namespace wyr {

inline constexpr std::string_view kProgramName = "WYR Decoder";
inline constexpr std::string_view kProgramVersion = "1.3.10";

// The close protocol's process-wide values, shared with the window-event handler.
// The front end has registered its handling of "close-requested"; never cleared.
extern std::atomic<bool> FRONTEND_READY;
// The front end reports its close dialog as open.
extern std::atomic<bool> CLOSE_DIALOG_OPEN;
// uptime_ms of the last announced close request; 0 = none.
extern std::atomic<std::uint64_t> LAST_CLOSE_MS;

// Joins the subsystems' command tables into one lookup, refusing a name that
// appears twice.
Result<CommandIndex> join_command_tables(std::vector<CommandList> tables);

// The command table of every subsystem, the not-yet-built commands included.
std::vector<CommandList> all_command_tables();

class Application : public CommandHandler {
public:
    // Creates the state objects, then joins the command tables; a name in two
    // tables is a programming error and ends start-up (std::logic_error).
    explicit Application(EventSink& events);

    // Takes one call from a window. False (and `reply` untouched) when `cmd`
    // is none of the commands; otherwise `reply` gets exactly one answer,
    // possibly later and from another thread.
    bool invoke_handler(std::string_view cmd, Json args, ReplyFn reply, std::string window);

    // The bridge's entry: an unknown name is answered "Command {cmd} not found".
    void invoke(const std::string& cmd, Json args, CommandReply reply, const std::string& window) override;

    ManagedState& state() { return state_; }

private:
    ManagedState state_;
    Dispatcher dispatcher_;
};

}  // namespace wyr
