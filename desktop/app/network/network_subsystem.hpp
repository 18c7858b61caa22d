#pragma once
// The network links as a subsystem: the clock synchroniser, the DX cluster and the UDP input
// from another decoding program, with their commands.
#include <memory>
#include <string>
#include <vector>

#include "clock_synchroniser.hpp"
#include "cluster_service.hpp"
#include "subsystem.hpp"
#include "udp_input.hpp"

namespace wyr {

// The servers of the "auto" setting, in the order the settings page lists them first.
extern const std::vector<std::string> kDefaultTimeServers;

// kDefaultTimeServers, or the comma-separated list in WYR_TIME_SERVERS, which tests set so
// that the program never asks a public server.
std::vector<std::string> time_servers_from_environment();

class NetworkSubsystem : public Subsystem {
public:
    // The synchroniser asks the servers through `query` (udp_sntp_query: over the network),
    // the "auto" setting's `default_servers` first, and emits "time-sync" through `events`
    // from its own thread.
    NetworkSubsystem(EventSink& events, SntpQuery query, std::vector<std::string> default_servers);

    std::string_view name() const override { return "network"; }
    CommandList commands() override;

private:
    ClockSynchroniser clock_;
    Cluster cluster_;
    UdpInput udp_input_;
};

}  // namespace wyr
