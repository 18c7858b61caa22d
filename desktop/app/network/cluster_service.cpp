#include "cluster_service.hpp"

#include <thread>
#include <utility>

#include "cluster_session.hpp"

namespace wyr {

Cluster::Cluster(ClusterClocks clocks)
    : clocks_(std::move(clocks)), shared_(std::make_shared<ClusterShared>()) {}

Result<> Cluster::connect(const std::string& host, std::uint16_t port, std::string_view call) {
    const std::string login = wire::trimmed_upper(call);
    if (login.empty())
        return Result<>::failure(ErrorCode::invalid_argument,
                                 "Set your callsign in Settings first: the cluster asks who you are.");
    // The call goes to the node as a line of its own: nothing else may ride along with it.
    if (!wire::is_cluster_callsign(login))
        return Result<>::failure(ErrorCode::invalid_argument, std::string(wire::kNotACallsign));
    const std::string key = cluster_session_key(host, port);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(stops_mutex_);
    if (const auto older = stops_.find(key); older != stops_.end()) older->second->store(true);
    stops_[key] = stop;
    // The thread ends with its session, or with the program.
    std::thread([setup = ClusterSessionSetup{shared_, stop, host, port, login, clocks_}] {
        cluster_session_loop(setup);
    }).detach();
    return success();
}

void Cluster::disconnect(const std::string& host, std::uint16_t port) {
    const std::string key = cluster_session_key(host, port);
    {
        std::lock_guard lock(stops_mutex_);
        if (const auto found = stops_.find(key); found != stops_.end()) {
            found->second->store(true);
            stops_.erase(found);
        }
    }
    shared_->remove_status(key);
}

Result<> Cluster::send_spot(const std::string& host, std::uint16_t port, double freq_khz, std::string_view call,
                            std::string_view comment) const {
    WYR_TRY(const std::string line, wire::build_spot_command(freq_khz, call, comment));
    const std::shared_ptr<TcpSocket> sender = shared_->sender_of(cluster_session_key(host, port));
    if (!sender) return Result<>::failure(ErrorCode::offline, "That cluster is not connected.");
    // Written outside the shared lock: a slow node holds up only this command, for at most the
    // socket's send time-out.
    const Result<> sent = sender->send_all(line);
    if (!sent.ok()) return Result<>::failure(ErrorCode::io, "Could not send the spot: " + sent.error().text);
    return success();
}

}  // namespace wyr
