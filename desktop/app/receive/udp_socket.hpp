#pragma once
// The UDP socket through which the WSJT-X output talks to other programs: bound to a port the
// system chooses, sending to "host:port" texts, receiving with a time-out and naming the sender.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "wyr/result.hpp"

namespace wyr {

class UdpSocket {
public:
    // Bound to 127.0.0.1 when `loopback_only` (nothing off this machine can reach it), else to
    // 0.0.0.0; the port is the system's choice; receiving waits at most `receive_timeout`.
    static Result<std::shared_ptr<UdpSocket>> bind(bool loopback_only,
                                                   std::chrono::milliseconds receive_timeout);
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    bool loopback_only() const { return loopback_only_; }
    std::uint16_t port() const;
    // Resolves `target` ("host:port"), takes the first IPv4 address and sends the datagram once.
    bool send_to(const std::string& target, std::span<const std::uint8_t> datagram) const;

    struct Datagram {
        std::vector<std::uint8_t> bytes;
        std::string sender;  // the sender's address and port, "127.0.0.1:2237"
    };
    // One datagram of at most `capacity` bytes; none on time-out, error or a longer datagram.
    std::optional<Datagram> receive(std::size_t capacity) const;

private:
    UdpSocket(int fd, bool loopback_only) : fd_(fd), loopback_only_(loopback_only) {}
    const int fd_;
    const bool loopback_only_;
};

// Sends to every target in turn; true when each was resolved and sent to (no targets: true).
bool udp_send_all(const UdpSocket& socket, std::span<const std::uint8_t> datagram,
                  const std::vector<std::string>& targets);

// Every IPv4 address and port ("127.0.0.1:2237") that `targets` resolve to, as a received
// Datagram names its sender; targets that do not resolve add none.
std::set<std::string> target_endpoints(const std::vector<std::string>& targets);

// Whether every target names this machine's loopback (an empty list does).
bool all_loopback(const std::vector<std::string>& targets);

}  // namespace wyr
