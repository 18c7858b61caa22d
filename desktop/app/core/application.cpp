/*
 * Joins the subsystems into one back end. Construction collects their command tables and fills the
 * gaps from the manifest, then hands everything to the dispatcher, through which both invoke
 * entries pass. Starting, shutting down and the transmit query instead walk the subsystems
 * directly.
 */
#include "application.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "applog.hpp"

namespace wyr {
namespace {

std::vector<CommandTable> every_table(const std::vector<std::unique_ptr<Subsystem>>& subsystems,
                                      const std::vector<ManifestCommand>& manifest) {
    std::vector<CommandTable> tables;
    std::set<std::string, std::less<>> served;
    for (const auto& subsystem : subsystems) {
        CommandTable table{std::string(subsystem->name()), subsystem->commands()};
        // Names are noted before the table is moved away; not_built_tables needs the full set, so
        // it runs after this loop.
        for (const CommandSpec& spec : table.commands) served.insert(spec.name);
        tables.push_back(std::move(table));
    }
    for (CommandTable& table : not_built_tables(manifest, served)) tables.push_back(std::move(table));
    return tables;
}

}  // namespace

// Members are initialised in declaration order: subsystems_ must stay declared before dispatcher_,
// since every_table reads the member after the parameter was moved from.
Application::Application(EventSink& events, std::vector<std::unique_ptr<Subsystem>> subsystems,
                         const std::vector<ManifestCommand>& manifest)
    : subsystems_(std::move(subsystems)),
      dispatcher_(every_table(subsystems_, manifest), events,
                  [](std::string_view where) { log_panic(where); }) {}

bool Application::invoke_handler(std::string_view cmd, Json args, ReplyFn reply, std::string window) {
    return dispatcher_.dispatch(cmd, std::move(args), std::move(reply), std::move(window));
}

void Application::invoke(const std::string& cmd, Json args, CommandReply reply, const std::string& window) {
    // reply is passed as a copy, because the failure below still needs it when the name is
    // unknown.
    if (!invoke_handler(cmd, std::move(args), reply, window)) {
        reply(Result<Json>::failure(ErrorCode::unknown_command, "Command " + cmd + " not found"));
    }
}

void Application::start() {
    for (const auto& subsystem : subsystems_) {
        try {
            subsystem->start();
        } catch (...) {
            log_panic("starting " + std::string(subsystem->name()));
        }
    }
}

std::vector<ShutdownStep> Application::shutdown_steps() const {
    std::vector<ShutdownStep> steps;
    for (const auto& subsystem : subsystems_) {
        for (ShutdownStep& step : subsystem->shutdown_steps()) steps.push_back(std::move(step));
    }
    // Stable, so steps of equal phase keep subsystem order: phases 2, 1, 2 become 1, then the
    // first 2, then the second.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const ShutdownStep& a, const ShutdownStep& b) { return a.phase < b.phase; });
    return steps;
}

bool Application::transmitting() const {
    // Stops at the first subsystem that says yes; with no subsystems the answer is false.
    return std::any_of(subsystems_.begin(), subsystems_.end(),
                       [](const auto& subsystem) { return subsystem->transmitting(); });
}

}  // namespace wyr
