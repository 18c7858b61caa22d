#pragma once
// The DX cluster as the commands see it: one session per node, started and stopped here, and
// the spots and states they share.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "cluster_shared.hpp"

namespace wyr {

class Cluster {
public:
    explicit Cluster(ClusterClocks clocks = real_cluster_clocks());

    // Starts a session for the node as `call`, stopping the one before it; why not, else.
    Result<> connect(const std::string& host, std::uint16_t port, std::string_view call);
    // Stops the node's session and forgets its state; a node never connected is no error.
    void disconnect(const std::string& host, std::uint16_t port);
    Json poll(std::uint64_t after) const { return shared_->poll(after); }
    // Posts a spot on the node's connection.
    Result<> send_spot(const std::string& host, std::uint16_t port, double freq_khz, std::string_view call,
                       std::string_view comment) const;

private:
    ClusterClocks clocks_;
    std::shared_ptr<ClusterShared> shared_;
    // Guards stops_: the stop flag of each node's latest session.
    std::mutex stops_mutex_;
    std::map<std::string, std::shared_ptr<std::atomic<bool>>> stops_;
};

}  // namespace wyr
