/*
 * Joins the shell's and the pending commands' tables into one index by name and routes calls
 * through a dispatcher built on it. `invoke` wraps the bridge's reply and goes through
 * `invoke_handler`, which passes the call to the dispatcher and returns whether the name was
 * known.
 */
#include "lib.hpp"

#include <stdexcept>
#include <utility>

#include "applog.hpp"
#include "commands_pending.hpp"
#include "commands_shell.hpp"

namespace wyr {

std::atomic<bool> FRONTEND_READY{false};
std::atomic<bool> CLOSE_DIALOG_OPEN{false};
std::atomic<std::uint64_t> LAST_CLOSE_MS{0};

namespace {

// Turns a failed join into an exception, because the constructor's initializer list has no
// `Result` to return.
CommandIndex joined_commands() {
    auto joined = join_command_tables(all_command_tables());
    if (!joined.ok()) throw std::logic_error(joined.error());
    return std::move(joined).value();
}

}  // namespace

Result<CommandIndex> join_command_tables(std::vector<CommandList> tables) {
    CommandIndex index;
    for (CommandList& table : tables) {
        for (CommandSpec& spec : table) {
            // Copied because the next call moves `spec`, its name included, into the index; the
            // duplicate message needs the name too.
            const std::string name = spec.name;
            if (!index.try_emplace(name, std::move(spec)).second) {
                return Result<CommandIndex>::failure("the command " + name +
                                                     " is in more than one command table");
            }
        }
    }
    return index;
}

std::vector<CommandList> all_command_tables() {
    return {shell_commands(), pending_commands()};
}

// `state_` is declared before `dispatcher_`, so it exists when the dispatcher receives it and is
// destroyed after it.
Application::Application(EventSink& events)
    : dispatcher_(joined_commands(), state_, events, [](std::string_view where) { log_panic(where); }) {}

bool Application::invoke_handler(std::string_view cmd, Json args, ReplyFn reply, std::string window) {
    return dispatcher_.dispatch(cmd, std::move(args), std::move(reply), std::move(window));
}

void Application::invoke(const std::string& cmd, Json args, CommandReply reply, const std::string& window) {
    // Holds its own copy of `reply`: the answer may come after this call has returned, and the
    // unknown-name branch below still needs the original.
    auto answer = [reply](const CommandResult& result) {
        reply(result.ok() ? CommandOutcome::success(result.value())
                          : CommandOutcome::failure(result.error()));
    };
    if (!invoke_handler(cmd, std::move(args), std::move(answer), window)) {
        reply(CommandOutcome::failure("Command " + cmd + " not found", error_code::kUnknownCommand));
    }
}

}  // namespace wyr
