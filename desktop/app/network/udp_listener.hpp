// The UDP input's socket: bound to the address the operator gives (multicast groups joined),
// read by a thread of its own, and the way back to the program whose messages it reads.
#pragma once
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "command_handler.hpp"
#include "udp_input_events.hpp"
#include "wyr/result.hpp"

namespace wyr {

// A UDP socket closed with its last holder.
struct InputSocket {
    explicit InputSocket(int fd) : fd(fd) {}
    ~InputSocket();
    InputSocket(const InputSocket&) = delete;
    InputSocket& operator=(const InputSocket&) = delete;
    const int fd;
};

// "a.b.c.d:port" or "[v6]:port" (no host names) as a bound socket with a 300 ms receive
// time-out; an IPv4 group is joined. The failure's text, else.
Result<std::shared_ptr<InputSocket>> open_udp_listener(const std::string& address);

// One running input. Dropping it stops its thread and waits for it.
class UdpListener {
public:
    // `now_ms` dates the peer's decodes (the plain system clock in the program).
    UdpListener(std::shared_ptr<InputSocket> socket, EventSink& events, std::function<std::uint64_t()> now_ms);
    ~UdpListener();
    UdpListener(const UdpListener&) = delete;
    UdpListener& operator=(const UdpListener&) = delete;

    // The id of the program whose message parsed last, if any.
    std::optional<std::string> last_peer_id() const;
    // Sends from the listening socket to where `id` last sent from, else to the last sender.
    Result<> send_to_peer(const std::string& id, std::span<const std::uint8_t> datagram) const;

private:
    struct Peer {
        sockaddr_storage address{};
        socklen_t length = 0;
    };
    void receive_loop(EventSink& events, std::function<std::uint64_t()> now_ms);
    void remember(const std::string& id, const Peer& from);

    std::shared_ptr<InputSocket> socket_;
    std::atomic<bool> stop_{false};
    UdpSlotState slots_;
    // Guards peer_addresses_: where each id last sent from. Taken before last_peer_mutex_ when both are needed.
    mutable std::mutex peers_mutex_;
    std::map<std::string, Peer> peer_addresses_;
    // Guards last_peer_.
    mutable std::mutex last_peer_mutex_;
    std::optional<std::pair<std::string, Peer>> last_peer_;
    std::thread thread_;
};

}  // namespace wyr
