#pragma once
// One DX-cluster session: a TCP connection to one node on its own thread, from the login to
// the node's close, a lost connection or a stop request. It never reconnects; the page does.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "cluster_shared.hpp"

namespace wyr {

struct ClusterSessionSetup {
    std::shared_ptr<ClusterShared> shared;
    std::shared_ptr<std::atomic<bool>> stop;
    std::string host;
    std::uint16_t port = 0;
    // Trimmed, upper-case and a callsign: it goes to the node as our login line.
    std::string call;
    ClusterClocks clocks;
};

// Runs the session to its end; everything it does shows in `shared` (status, spots, sender).
void cluster_session_loop(const ClusterSessionSetup& setup);

// The status when the node ended the connection: its minutes when spots came, else the last
// line it wrote (what a refused login says), else a plain close.
std::string cluster_closed_text(std::string_view recent_text, bool got_spot, std::chrono::steady_clock::duration connected_for);

}  // namespace wyr
