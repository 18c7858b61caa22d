/*
 * Joins the network links to the command table: each command unpacks its arguments, calls the
 * clock synchroniser, the cluster or the UDP input, and turns the outcome into a JSON value or an
 * error. The commands keep no state of their own; it lives in the three members. It also chooses
 * the time servers for the automatic setting, from the environment or from the built-in list.
 */
#include "network_subsystem.hpp"

#include <cstdlib>
#include <sstream>
#include <utility>

#include "commands_contract.hpp"

namespace wyr {

const std::vector<std::string> kDefaultTimeServers = {
    "pool.ntp.org",
    "time.cloudflare.com",
    "time.google.com",
    "time.windows.com",
};

std::vector<std::string> time_servers_from_environment() {
    const char* listed = std::getenv("WYR_TIME_SERVERS");
    // A variable that is set but empty counts as not set.
    if (listed == nullptr || *listed == '\0') return kDefaultTimeServers;
    std::vector<std::string> servers;
    std::istringstream list(listed);
    for (std::string server; std::getline(list, server, ',');) {
        // Empty entries are skipped, so "a,,b" gives two servers. Spaces are kept as they stand,
        // so the list should have none around its commas.
        if (!server.empty()) servers.push_back(server);
    }
    // A list of nothing but commas leaves no entry, and the built-in servers apply.
    return servers.empty() ? kDefaultTimeServers : servers;
}

NetworkSubsystem::NetworkSubsystem(EventSink& events, SntpQuery query,
                                   std::vector<std::string> default_servers)
    : clock_(std::move(query), std::move(default_servers), events),
      // The peer's decodes are dated by the plain system clock: the peer's own clock set their times.
      udp_input_(events, [] { return real_cluster_clocks().system_ms(); }) {}

// The handlers capture `this`, so the subsystem must outlive the command list it returns.
CommandList NetworkSubsystem::commands() {
    // Designated initialisers must follow the order in which the struct declares its members, so a
    // new command goes at its declared place.
    return contract::network::command_table({
        .cluster_connect = [this](const contract::network::ClusterConnectArgs& args,
                                  const CallContext&) -> Result<Json> {
            const Result<> started = cluster_.connect(args.host, args.port, args.call);
            if (!started.ok()) return started.error();
            // A command without a result of its own answers with JSON null.
            return nullptr;
        },
        .cluster_disconnect = [this](const contract::network::ClusterDisconnectArgs& args,
                                     const CallContext&) -> Result<Json> {
            cluster_.disconnect(args.host, args.port);
            return nullptr;
        },
        .cluster_poll = [this](const contract::network::ClusterPollArgs& args, const CallContext&) -> Result<Json> {
            // A negative number counts as 0 and gives every spot kept. Cast directly, -1 would
            // become the largest unsigned value, and no spot would be newer than that.
            return cluster_.poll(args.after > 0 ? static_cast<std::uint64_t>(args.after) : 0);
        },
        .cluster_spot = [this](const contract::network::ClusterSpotArgs& args, const CallContext&) -> Result<Json> {
            const Result<> sent = cluster_.send_spot(args.host, args.port, args.freqKhz, args.dxCall, args.comment);
            if (!sent.ok()) return sent.error();
            return nullptr;
        },
        .timesync_check_now = [this](const CallContext&) -> Result<Json> {
            // The answer does not carry the outcome of the check; timesync_status reports the
            // state.
            clock_.check_now();
            return nullptr;
        },
        .timesync_config = [this](const contract::network::TimesyncConfigArgs& args,
                                  const CallContext&) -> Result<Json> {
            clock_.configure(args.enabled, args.server, args.intervalS);
            return nullptr;
        },
        .timesync_status = [this](const CallContext&) -> Result<Json> {
            return Json(time_sync_status_json(clock_.status()));
        },
        .udp_in_halt = [this](const CallContext&) -> Result<Json> {
            const Result<> sent = udp_input_.halt();
            if (!sent.ok()) return sent.error();
            return nullptr;
        },
        .udp_in_reply = [this](const contract::network::UdpInReplyArgs& args, const CallContext&) -> Result<Json> {
            const Result<> sent =
                udp_input_.reply({args.message, args.df, args.snr, args.dt, args.msSinceMidnight, args.ft4});
            if (!sent.ok()) return sent.error();
            return nullptr;
        },
        .udp_in_start = [this](const contract::network::UdpInStartArgs& args, const CallContext&) -> Result<Json> {
            const Result<> started = udp_input_.start(args.address);
            if (!started.ok()) return started.error();
            return nullptr;
        },
        .udp_in_stop = [this](const CallContext&) -> Result<Json> {
            udp_input_.stop();
            return nullptr;
        },
    });
}

}  // namespace wyr
