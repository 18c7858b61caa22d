#pragma once
// A TCP connection to a rig daemon or a network radio as a byte stream for the protocol cores.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "wyr/wire/byte_stream.hpp"

namespace wyr::transmit {

// Why a connection could not be made, by step, so each back end words its own error text.
struct TcpConnectError {
    enum class Step { resolve, no_address, connect };
    Step step = Step::connect;
    std::string system_error;  // the system's text; empty for no_address
};

// Reads and writes never block longer than their time-outs; the Nagle delay is off. One reader
// thread and one writer may use it at once.
class TcpStream : public wire::ByteStream {
public:
    explicit TcpStream(int fd, std::chrono::milliseconds write_timeout);
    ~TcpStream() override;
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;

    std::optional<wire::StreamFailure> write_all(std::string_view bytes) override;
    std::variant<std::string, wire::StreamFailure> read_some(std::chrono::milliseconds timeout) override;
    // Ends both directions, so a reader blocked on another thread returns "closed" at once.
    void shut_down();

private:
    int fd_;
    std::chrono::milliseconds write_timeout_;
};

// Resolves `host` (as given, untrimmed) and connects to its first address within
// `connect_timeout`.
std::variant<std::unique_ptr<TcpStream>, TcpConnectError> connect_tcp(
    const std::string& host, std::uint16_t port, std::chrono::milliseconds connect_timeout,
    std::chrono::milliseconds write_timeout = std::chrono::seconds(3));

}  // namespace wyr::transmit
