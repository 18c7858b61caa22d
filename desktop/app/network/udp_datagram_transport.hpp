#pragma once
// The SNTP exchange's socket: one connected UDP socket over Boost.Asio.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "wyr/wire/sntp.hpp"

namespace wyr {

class UdpDatagramTransport : public wire::DatagramTransport {
public:
    std::variant<std::string, wire::TransportFailure> open(std::string_view address_text,
                                                           std::chrono::milliseconds timeout) override;
    std::optional<std::string> send(std::span<const std::uint8_t> bytes) override;
    std::optional<std::vector<std::uint8_t>> receive(std::size_t capacity) override;

private:
    boost::asio::io_context io_;
    boost::asio::ip::udp::socket socket_{io_};
    std::chrono::milliseconds timeout_{0};
};

// One exchange with `server` over a fresh socket, closed when it ends.
std::variant<wire::TimeSample, std::string> udp_sntp_query(const std::string& server,
                                                           std::chrono::milliseconds timeout);

}  // namespace wyr
