#include "network_subsystem.hpp"

#include <cstdlib>
#include <sstream>
#include <utility>


namespace wyr {

const std::vector<std::string> kDefaultTimeServers = {
    "pool.ntp.org",
    "time.cloudflare.com",
    "time.google.com",
    "time.windows.com",
};

std::vector<std::string> time_servers_from_environment() {
    const char* listed = std::getenv("WYR_TIME_SERVERS");
    if (listed == nullptr || *listed == '\0') return kDefaultTimeServers;
    std::vector<std::string> servers;
    std::istringstream list(listed);
    for (std::string server; std::getline(list, server, ',');) {
        if (!server.empty()) servers.push_back(server);
    }
    return servers.empty() ? kDefaultTimeServers : servers;
}

NetworkSubsystem::NetworkSubsystem(EventSink& events, SntpQuery query,
                                   std::vector<std::string> default_servers)
    : clock_(std::move(query), std::move(default_servers), events) {}

CommandList NetworkSubsystem::commands() {
    const auto timesync_config = [this](const Args& args, const CallContext&) -> Result<Json> {
        const bool enabled = args.boolean("enabled");
        const std::string server = args.text("server");
        const std::uint64_t interval_s = args.u64("intervalS");
        clock_.configure(enabled, server, interval_s);
        return nullptr;
    };
    const auto timesync_status = [this](const Args&, const CallContext&) -> Result<Json> {
        return Json(time_sync_status_json(clock_.status()));
    };
    const auto timesync_check_now = [this](const Args&, const CallContext&) -> Result<Json> {
        clock_.check_now();
        return nullptr;
    };
    return {
        {"timesync_check_now", Mode::sync, timesync_check_now},
        {"timesync_config", Mode::sync, timesync_config},
        {"timesync_status", Mode::sync, timesync_status},
    };
}

}  // namespace wyr
