#pragma once
// What the DX-cluster sessions and the cluster commands share: the spots of every node, each
// node's state in words and the sockets the spots we post go out on.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "args.hpp"
#include "wyr/result.hpp"
#include "wyr/wire/cluster_protocol.hpp"

namespace wyr {

// The clocks of the cluster: the monotonic one for the login wait, the prods and the minutes of a
// session, the system one for the time a spot was stored. Tests run them faster.
struct ClusterClocks {
    std::function<std::chrono::steady_clock::time_point()> steady;
    std::function<std::uint64_t()> system_ms;
};
ClusterClocks real_cluster_clocks();

// A connected TCP socket, closed when the last holder lets go of it.
class TcpSocket {
public:
    explicit TcpSocket(int fd) : fd_(fd) {}
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;
    int fd() const { return fd_; }
    // All of `bytes`, going on after partial writes; the error's description on failure.
    Result<> send_all(std::string_view bytes) const;

private:
    int fd_;
};

// "{host}:{port}": how a node is named in the statuses, the senders and the spots' source.
std::string cluster_session_key(std::string_view host, std::uint16_t port);

class ClusterShared {
public:
    static constexpr std::size_t kSpotsKept = 400;

    void set_status(const std::string& key, std::string text);
    void remove_status(const std::string& key);
    // Numbers and stamps the spot, and drops the oldest beyond kSpotsKept.
    void add_spot(wire::ClusterSpot spot, std::uint64_t now_ms);
    // {"spots": those after `after`, oldest first, "status": every node's}.
    Json poll(std::uint64_t after) const;
    // The socket a session lends for posting; it replaces an older session's for the same node.
    void lend_sender(const std::string& key, std::uint64_t session, std::shared_ptr<TcpSocket> socket);
    // Takes back the session's own socket only, never a newer session's for the same node.
    void take_back_sender(const std::string& key, std::uint64_t session);
    // The node's socket when the node is connected, else none.
    std::shared_ptr<TcpSocket> sender_of(const std::string& key) const;

private:
    struct Sender {
        std::uint64_t session;
        std::shared_ptr<TcpSocket> socket;
    };
    // Guards everything below. Sessions take it for each change, commands for each read; nobody
    // holds it across a read or a write on a connection.
    mutable std::mutex mutex_;
    std::deque<wire::ClusterSpot> spots_;
    std::map<std::string, std::string> status_;
    std::map<std::string, Sender> senders_;
    std::uint64_t last_seq_ = 0;
};

}  // namespace wyr
