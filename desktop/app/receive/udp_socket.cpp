/*
 * Opens one IPv4 UDP socket, sends and receives on it, and turns "host:port" texts into addresses.
 * send_to(), target_endpoints() and all_loopback() each go through resolve() anew; nothing is
 * cached, so each call may block on the resolver. receive() and target_endpoints() write addresses
 * with the same endpoint_text(), which lets a caller look a sender up among the resolved targets
 * by plain string comparison. The descriptor stays fixed for the object's life and is closed when
 * the last shared owner lets go.
 */
#include "udp_socket.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace wyr {
namespace {

// "host:port" split at its last colon.
bool split_target(const std::string& target, std::string& host, std::string& port) {
    const auto colon = target.rfind(':');
    if (colon == std::string::npos) return false;
    host = target.substr(0, colon);
    port = target.substr(colon + 1);
    return !host.empty() && !port.empty();
}

// The IPv4 addresses of `target`, in the resolver's order.
std::vector<sockaddr_in> resolve(const std::string& target) {
    std::string host, port;
    if (!split_target(target, host, port)) return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return {};
    std::vector<sockaddr_in> addresses;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_family == AF_INET) addresses.push_back(*reinterpret_cast<const sockaddr_in*>(a->ai_addr));
    }
    ::freeaddrinfo(found);
    return addresses;
}

std::string endpoint_text(const sockaddr_in& endpoint) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &endpoint.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(endpoint.sin_port));
}

}  // namespace

Result<std::shared_ptr<UdpSocket>> UdpSocket::bind(bool loopback_only,
                                                   std::chrono::milliseconds receive_timeout) {
    using R = Result<std::shared_ptr<UdpSocket>>;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return R::failure(ErrorCode::io, std::strerror(errno));
    // From here the object owns `fd`, so a failing bind below closes it on return. The failure
    // text is built before that close, which therefore cannot disturb errno.
    std::shared_ptr<UdpSocket> socket(new UdpSocket(fd, loopback_only));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // The port stays 0 from the initialiser, which is what makes the system choose one.
    local.sin_addr.s_addr = htonl(loopback_only ? INADDR_LOOPBACK : INADDR_ANY);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return R::failure(ErrorCode::io, std::strerror(errno));
    timeval tv{};
    // tv_usec has to stay below one million, so whole seconds are split off: 2500 ms becomes 2 s
    // and 500000 µs.
    tv.tv_sec = static_cast<time_t>(receive_timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((receive_timeout.count() % 1000) * 1000);
    // Without it the listener only checks less often whether it is still wanted.
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return socket;
}

UdpSocket::~UdpSocket() {
    ::close(fd_);
}

std::uint16_t UdpSocket::port() const {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    // 0 stands for failure, since a bound socket has a port other than 0.
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
    return ntohs(local.sin_port);
}

bool UdpSocket::send_to(const std::string& target, std::span<const std::uint8_t> datagram) const {
    if (datagram.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
    const std::vector<sockaddr_in> addresses = resolve(target);
    if (addresses.empty()) return false;
    const ssize_t sent = ::sendto(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&addresses.front()), sizeof(sockaddr_in));
    return sent == static_cast<ssize_t>(datagram.size());
}

std::optional<UdpSocket::Datagram> UdpSocket::receive(std::size_t capacity) const {
    Datagram datagram;
    // One byte more than allowed tells a longer datagram apart from one that just fits.
    datagram.bytes.resize(capacity + 1);
    sockaddr_in sender{};
    socklen_t size = sizeof sender;
    const ssize_t got = ::recvfrom(fd_, datagram.bytes.data(), datagram.bytes.size(), 0,
                                   reinterpret_cast<sockaddr*>(&sender), &size);
    // A time-out arrives here as a negative count. A count of 0 is a real, empty datagram and is
    // returned with no bytes.
    if (got < 0 || static_cast<std::size_t>(got) > capacity || sender.sin_family != AF_INET)
        return std::nullopt;
    datagram.bytes.resize(static_cast<std::size_t>(got));
    datagram.sender = endpoint_text(sender);
    return datagram;
}

bool udp_send_all(const UdpSocket& socket, std::span<const std::uint8_t> datagram,
                  const std::vector<std::string>& targets) {
    bool all = true;
    // send_to() stands left of && so that one failed target does not keep the later ones from
    // being sent to.
    for (const std::string& target : targets) all = socket.send_to(target, datagram) && all;
    return all;
}

std::set<std::string> target_endpoints(const std::vector<std::string>& targets) {
    std::set<std::string> endpoints;
    for (const std::string& target : targets) {
        for (const sockaddr_in& a : resolve(target)) endpoints.insert(endpoint_text(a));
    }
    return endpoints;
}

bool all_loopback(const std::vector<std::string>& targets) {
    for (const std::string& target : targets) {
        const std::vector<sockaddr_in> addresses = resolve(target);
        // A target that does not resolve counts as not local, so the whole answer is false.
        if (addresses.empty()) return false;
        for (const sockaddr_in& a : addresses) {
            if ((ntohl(a.sin_addr.s_addr) >> 24) != 127) return false;
        }
    }
    return true;
}

}  // namespace wyr
