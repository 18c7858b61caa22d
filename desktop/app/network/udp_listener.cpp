/*
 * Opens the bound socket and runs the thread that reads it. Each datagram that parses first
 * updates the address book of peers and then goes to UdpSlotState, which emits the events; others
 * are dropped. Commands on other threads use the same socket and address book to send back, so the
 * peer maps have their own mutexes. The receive time-out lets the thread notice stop_ when nothing
 * arrives.
 */
#include "udp_listener.hpp"

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <vector>

#include "wyr/wire/ascii_text.hpp"

namespace wyr {
namespace {

// Reads errno, so it must come directly after the failed call. In open_udp_listener the result is
// built before the local socket is destroyed, so the close can't change the reported error.
Result<std::shared_ptr<InputSocket>> os_error() {
    return Result<std::shared_ptr<InputSocket>>::failure(ErrorCode::io, std::strerror(errno));
}

std::optional<std::uint16_t> port_of(std::string_view text) {
    return wire::parse_unsigned<std::uint16_t>(text);
}

// The storage is large enough for both families; length holds the size of the one really filled
// in, which bind expects.
struct ParsedAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

// a.b.c.d:port or [v6%scope]:port, as a socket address; host names are not looked up.
std::optional<ParsedAddress> parse_socket_address(std::string_view text) {
    ParsedAddress parsed;
    if (text.starts_with('[')) {
        // For "[fe80::1%eth0]:2237" the host is "fe80::1%eth0" and the port text is "2237".
        // Searching for "]:" keeps the colons inside the address out of the split.
        const std::size_t close = text.find("]:");
        if (close == std::string_view::npos) return std::nullopt;
        std::string host(text.substr(1, close - 1));
        const auto port = port_of(text.substr(close + 2));
        if (!port) return std::nullopt;
        auto& v6 = reinterpret_cast<sockaddr_in6&>(parsed.storage);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(*port);
        // The scope is cut off because inet_pton doesn't take it. It may be an index or an
        // interface name; a name the system doesn't know gives 0 and is refused, while a written 0
        // is accepted.
        if (const std::size_t percent = host.find('%'); percent != std::string::npos) {
            const std::string scope = host.substr(percent + 1);
            host.resize(percent);
            const auto number = wire::parse_unsigned<std::uint32_t>(scope);
            v6.sin6_scope_id = number ? *number : ::if_nametoindex(scope.c_str());
            if (v6.sin6_scope_id == 0 && !number) return std::nullopt;
        }
        if (::inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) != 1) return std::nullopt;
        parsed.length = sizeof v6;
        return parsed;
    }
    // The last colon splits off the port. An IPv6 address without brackets, such as "::1:2237",
    // leaves "::1" as host and fails in the IPv4 inet_pton below.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string host(text.substr(0, colon));
    const auto port = port_of(text.substr(colon + 1));
    auto& v4 = reinterpret_cast<sockaddr_in&>(parsed.storage);
    v4.sin_family = AF_INET;
    if (!port || ::inet_pton(AF_INET, host.c_str(), &v4.sin_addr) != 1) return std::nullopt;
    v4.sin_port = htons(*port);
    parsed.length = sizeof v4;
    return parsed;
}

}  // namespace

InputSocket::~InputSocket() {
    ::close(fd);
}

Result<std::shared_ptr<InputSocket>> open_udp_listener(const std::string& address) {
    const auto parsed = parse_socket_address(wire::trim_ascii(address));
    if (!parsed)
        return Result<std::shared_ptr<InputSocket>>::failure(
            ErrorCode::invalid_argument, "bad address " + address + ": invalid socket address syntax");
    // Differs from the parsed address only for multicast, where the socket binds to the IPv4
    // wildcard instead.
    ParsedAddress bind_to = *parsed;
    std::optional<in_addr> group;
    bool v6_group = false;
    if (parsed->storage.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(parsed->storage);
        const std::uint32_t host_order = ntohl(v4.sin_addr.s_addr);
        if (host_order >> 28 == 0xE) {
            group = v4.sin_addr;
            reinterpret_cast<sockaddr_in&>(bind_to.storage).sin_addr.s_addr = htonl(INADDR_ANY);
        }
    } else if (reinterpret_cast<const sockaddr_in6&>(parsed->storage).sin6_addr.s6_addr[0] == 0xFF) {
        v6_group = true;
        sockaddr_in any{};
        any.sin_family = AF_INET;
        // Both ports are in network byte order, so the value is copied without conversion.
        any.sin_port = reinterpret_cast<const sockaddr_in6&>(parsed->storage).sin6_port;
        bind_to = {};
        std::memcpy(&bind_to.storage, &any, sizeof any);
        bind_to.length = sizeof any;
    }
    const int fd = ::socket(bind_to.storage.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return os_error();
    // From here the shared pointer owns fd, and each early return below closes it.
    auto socket = std::make_shared<InputSocket>(fd);
    const int on = 1;
    // Must be set before bind. It lets another program that sets it too listen on the same port.
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return os_error();
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&bind_to.storage), bind_to.length) != 0) return os_error();
    // Refused only after the bind, so a port that can't be bound is reported first.
    if (v6_group)
        return Result<std::shared_ptr<InputSocket>>::failure(ErrorCode::invalid_argument,
                                                           "IPv6 multicast is not supported; use an IPv4 group");
    if (group) {
        ip_mreq membership{};
        membership.imr_multiaddr = *group;
        // The wildcard leaves the choice of network interface to the system.
        membership.imr_interface.s_addr = htonl(INADDR_ANY);
        if (::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) return os_error();
    }
    // 0 s and 300,000 µs. Without it recvfrom could block for good on a quiet port, and the
    // listener's destructor would never finish its join.
    timeval timeout{0, 300'000};
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) return os_error();
    return socket;
}

UdpListener::UdpListener(std::shared_ptr<InputSocket> socket, EventSink& events, std::function<std::uint64_t()> now_ms)
    : socket_(std::move(socket)) {
    // Started in the constructor's body, when all members are ready for the loop. The sink is
    // captured by reference and must outlive the listener.
    thread_ = std::thread([this, &events, now_ms = std::move(now_ms)] { receive_loop(events, now_ms); });
}

// The flag must be set before the join. The wait lasts until a running handler returns or the
// receive time-out passes, and only then are the members the loop uses destroyed.
UdpListener::~UdpListener() {
    stop_ = true;
    thread_.join();
}

void UdpListener::receive_loop(EventSink& events, std::function<std::uint64_t()> now_ms) {
    // Larger than any UDP datagram, so none is cut short.
    std::vector<std::uint8_t> buffer(65536);
    while (!stop_) {
        Peer from;
        // recvfrom reads this as the room available and overwrites it with the size of the
        // sender's address, so it is set anew each round.
        from.length = sizeof from.address;
        const ssize_t got = ::recvfrom(socket_->fd, buffer.data(), buffer.size(), 0,
                                       reinterpret_cast<sockaddr*>(&from.address), &from.length);
        if (got < 0) {
            // A time-out or a passing error goes straight back to the stop_ check; any other error
            // pauses for 100 ms first, so a lasting one doesn't keep the processor busy.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNREFUSED &&
                errno != ECONNRESET)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        const auto message = wire::parse_wsjtx_message(std::span(buffer.data(), static_cast<std::size_t>(got)));
        if (!message) continue;
        // Comes before the events go out, so a reply made in answer to one already finds the peer.
        remember(message->id, from);
        slots_.handle(events, *message, now_ms());
    }
}

void UdpListener::remember(const std::string& id, const Peer& from) {
    {
        std::lock_guard lock(peers_mutex_);
        // Overwrites the entry, so a program that returns from another port gets its replies
        // there.
        peer_addresses_[id] = from;
    }
    std::lock_guard lock(last_peer_mutex_);
    last_peer_ = {id, from};
}

std::optional<std::string> UdpListener::last_peer_id() const {
    std::lock_guard lock(last_peer_mutex_);
    if (!last_peer_) return std::nullopt;
    return last_peer_->first;
}

Result<> UdpListener::send_to_peer(const std::string& id, std::span<const std::uint8_t> datagram) const {
    // The address is copied out under the locks, so that sendto runs without them and doesn't hold
    // up the receive thread.
    std::optional<Peer> to;
    {
        std::lock_guard peers(peers_mutex_);
        if (const auto found = peer_addresses_.find(id); found != peer_addresses_.end()) {
            to = found->second;
        } else {
            std::lock_guard last(last_peer_mutex_);
            if (last_peer_) to = last_peer_->second;
        }
    }
    if (!to) return Result<>::failure(ErrorCode::not_found, "no JTDX / WSJT-X / MSHV has sent anything yet");
    if (::sendto(socket_->fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to->address),
                 to->length) < 0)
        return Result<>::failure(ErrorCode::io, std::strerror(errno));
    return success();
}

}  // namespace wyr
