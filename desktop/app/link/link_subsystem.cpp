/*
 * Joins one LinkSvc to the application: the command table turns incoming calls into calls on the
 * service, and the shutdown step ends the link through that same service. Handlers that take
 * arguments read them first, and a failure from the service becomes the call's error. The lambdas
 * hold a reference into this subsystem, so it has to outlive both the table and the steps.
 */
#include "link_subsystem.hpp"

#include "commands_contract.hpp"

namespace wyr::link_app {

namespace manifest = contract::link;

LinkSubsystem::LinkSubsystem(EventSink& events, LinkNeighbours neighbours, LinkSetup setup)
    : service_(events, std::move(neighbours), std::move(setup)) {}

CommandList LinkSubsystem::commands() {
    LinkSvc& link = service_;
    return manifest::command_table({
        .link_cmd = [&link](const manifest::LinkCmdArgs& args, const CallContext&) -> Result<Json> {
            auto command = read_link_cmd(args.cmd.raw());
            // The value is taken on the next line without another check, so text that fails to
            // read has to leave the handler here.
            if (!command.ok()) args.cmd.args.refuse("cmd", command.error().text);
            if (auto sent = link.command(std::move(command).value()); !sent.ok()) return sent.error();
            return nullptr;
        },
        .link_running = [&link](const CallContext&) -> Result<Json> { return link.running(); },
        .link_start = [&link](const manifest::LinkStartArgs& args, const CallContext&) -> Result<Json> {
            auto opts = read_start_opts(args.opts.raw());
            if (!opts.ok()) args.opts.args.refuse("opts", opts.error().text);
            if (auto started = link.start(opts.value()); !started.ok()) return started.error();
            return nullptr;
        },
        .link_stop = [&link](const CallContext&) -> Result<Json> {
            link.stop_link();
            return nullptr;
        },
    });
}

std::vector<ShutdownStep> LinkSubsystem::shutdown_steps() {
    LinkSvc& link = service_;
    // The link's last transmission unkeys within a second; a rig that does not answer must not
    // hold back the stop of reception.
    return {{"stopping the data link", ShutdownPhase::stop_link, [&link] { link.stop_link(); },
             std::chrono::milliseconds(1000)}};
}

}  // namespace wyr::link_app
