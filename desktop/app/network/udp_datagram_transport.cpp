/*
 * Carries datagrams to and from one server over a UDP socket, and runs an SNTP query on top of it.
 * open resolves the address, connects the socket and stores the timeout, so it has to succeed
 * before send and receive are used. Failures come back as values: a stage with a text from open, a
 * text from send, nothing from receive.
 */
#include "udp_datagram_transport.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/ip/udp.hpp>
#include <utility>

#include "socket_timeout.hpp"

namespace wyr {
namespace {

namespace ip = boost::asio::ip;
using Stage = wire::TransportFailure::Stage;

// "host:port" or "[v6]:port" into host and port.
std::pair<std::string, std::string> split_address(std::string_view text) {
    // The brackets keep the colons of an IPv6 address apart from the one before the port:
    // [::1]:123 gives ::1 and 123.
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        const std::string_view rest = text.substr(close + 1);
        return {std::string(text.substr(1, close - 1)),
                std::string(rest.starts_with(':') ? rest.substr(1) : rest)};
    }
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return {std::string(text), ""};
    return {std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
}

}  // namespace

std::variant<std::string, wire::TransportFailure> UdpDatagramTransport::open(
    std::string_view address_text, std::chrono::milliseconds timeout) {
    timeout_ = timeout;
    const auto [host, port] = split_address(address_text);
    boost::system::error_code ec;
    ip::udp::resolver resolver(io_);
    const auto results = resolver.resolve(host, port, ec);
    if (ec) return wire::TransportFailure{Stage::resolve, ec.message()};
    if (results.empty()) return wire::TransportFailure{Stage::no_address, ""};
    // Takes the first IPv4 result, or the first of all when there is none.
    ip::udp::endpoint chosen = results.begin()->endpoint();
    for (const auto& entry : results) {
        if (entry.endpoint().address().is_v4()) {
            chosen = entry.endpoint();
            break;
        }
    }
    socket_.open(chosen.protocol(), ec);
    if (!ec) socket_.bind(ip::udp::endpoint(chosen.protocol(), 0), ec);
    if (ec) return wire::TransportFailure{Stage::open, ec.message()};
    set_socket_timeout(socket_.native_handle(), SO_RCVTIMEO, timeout);
    set_socket_timeout(socket_.native_handle(), SO_SNDTIMEO, timeout);
    // Connected: only the server's datagrams arrive.
    socket_.connect(chosen, ec);
    if (ec) return wire::TransportFailure{Stage::connect, ec.message()};
    return chosen.address().to_string();
}

std::optional<std::string> UdpDatagramTransport::send(std::span<const std::uint8_t> bytes) {
    boost::system::error_code ec;
    socket_.send(boost::asio::buffer(bytes.data(), bytes.size()), 0, ec);
    if (ec) return ec.message();
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> UdpDatagramTransport::receive(std::size_t capacity) {
    // Asio's blocking receive would wait on past the socket's timeout, so wait here first.
    pollfd ready{socket_.native_handle(), POLLIN, 0};
    // 0 is a timeout and -1 an error; both count as no answer.
    if (::poll(&ready, 1, static_cast<int>(timeout_.count())) <= 0) return std::nullopt;
    std::vector<std::uint8_t> bytes(capacity);
    boost::system::error_code ec;
    const std::size_t got = socket_.receive(boost::asio::buffer(bytes), 0, ec);
    // A socket that was shut down gives an empty vector, which the caller can tell from the
    // nothing of a timeout.
    if (ec == boost::asio::error::shut_down) return std::vector<std::uint8_t>{};
    if (ec) return std::nullopt;
    bytes.resize(got);
    return bytes;
}

std::variant<wire::TimeSample, std::string> udp_sntp_query(const std::string& server,
                                                           std::chrono::milliseconds timeout) {
    // A new transport for each query, gone on return, so no socket or timeout carries over to the
    // next.
    UdpDatagramTransport transport;
    return wire::sntp_query(transport, server, timeout);
}

}  // namespace wyr
