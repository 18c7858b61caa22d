#pragma once
// The back end as the transport sees it: the subsystems, in start order, and every
// command of the command list behind one entry, `invoke_handler`.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "command_handler.hpp"
#include "command_manifest.hpp"
#include "dispatcher.hpp"
#include "subsystem.hpp"

namespace wyr {

class Application : public CommandHandler {
public:
    // Joins the subsystems' tables; every command of the list that none of them serves
    // answers its not-built sentence. A name served twice, or a built command that nobody
    // serves, is a programming error and ends start-up (std::logic_error).
    Application(EventSink& events, std::vector<std::unique_ptr<Subsystem>> subsystems,
                const std::vector<ManifestCommand>& manifest = command_manifest());

    // Takes one call from a window. False (and `reply` untouched) when `cmd`
    // is none of the commands; otherwise `reply` gets exactly one answer,
    // possibly later and from another thread.
    bool invoke_handler(std::string_view cmd, Json args, ReplyFn reply, std::string window);

    // The bridge's entry: an unknown name is answered "Command {cmd} not found".
    void invoke(const std::string& cmd, Json args, CommandReply reply, const std::string& window) override;

    // Each subsystem's start step, in order; a failing one is logged and the next still starts.
    void start();
    // Every subsystem's shutdown steps, ordered by phase.
    std::vector<ShutdownStep> shutdown_steps() const;
    // Whether any subsystem transmits or has a transmission armed.
    bool transmitting() const;

private:
    std::vector<std::unique_ptr<Subsystem>> subsystems_;
    Dispatcher dispatcher_;
};

}  // namespace wyr
