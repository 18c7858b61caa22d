#pragma once
// A time server on 127.0.0.1 for the tests, whose answers each test chooses: the cases a real
// server does not give (a clock far ahead, kiss-of-death, leap 3, foreign or short answers,
// silence).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "wyr/wire/sntp.hpp"

namespace wyr::testing {

using Bytes = std::vector<std::uint8_t>;

inline void put_stamp(Bytes& packet, std::size_t at, std::int64_t unix_us) {
    const std::uint64_t stamp = wire::unix_us_to_ntp(unix_us);
    for (std::size_t i = 0; i < 8; ++i) packet[at + i] = static_cast<std::uint8_t>(stamp >> (56 - 8 * i));
}

// A UDP socket on a free port of 127.0.0.1, and that port.
inline std::pair<int, std::uint16_t> loopback_udp_socket() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return {fd, ntohs(address.sin_port)};
}

// A server's answer to `request` with its clock `ahead_us` ahead of this PC's.
inline Bytes answer_to(const Bytes& request, std::int64_t ahead_us, std::uint8_t first_byte = 0x24,
                       std::uint8_t stratum = 3) {
    Bytes packet(48, 0);
    packet[0] = first_byte;
    packet[1] = stratum;
    std::copy(request.begin() + 40, request.begin() + 48, packet.begin() + 24);
    const std::int64_t now = wire::now_micros() + ahead_us;
    put_stamp(packet, 32, now);
    put_stamp(packet, 40, now + 10);
    return packet;
}

// A time server on 127.0.0.1 whose answers a test chooses: each request gets the datagrams
// the script makes of it, sent `spacing` apart.
class ScriptedSntpServer {
public:
    using Script = std::function<std::vector<Bytes>(const Bytes& request)>;

    explicit ScriptedSntpServer(Script script, std::chrono::milliseconds spacing = std::chrono::milliseconds(0))
        : script_(std::move(script)), spacing_(spacing) {
        std::tie(fd_, port_) = loopback_udp_socket();
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedSntpServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }

    std::string name() const { return "127.0.0.1:" + std::to_string(port_); }
    std::uint16_t port() const { return port_; }
    void set(Script script) {
        std::lock_guard lock(mutex_);
        script_ = std::move(script);
    }

private:
    void serve() {
        while (!stop_) {
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, 20) <= 0) continue;
            Bytes request(128);
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const auto got = ::recvfrom(fd_, request.data(), request.size(), 0,
                                        reinterpret_cast<sockaddr*>(&from), &length);
            if (got < 48) continue;
            request.resize(static_cast<std::size_t>(got));
            std::vector<Bytes> replies;
            {
                std::lock_guard lock(mutex_);
                replies = script_(request);
            }
            for (const Bytes& reply : replies) {
                if (stop_) return;
                ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
                std::this_thread::sleep_for(spacing_);
            }
        }
    }

    std::mutex mutex_;
    Script script_;  // guarded by mutex_
    const std::chrono::milliseconds spacing_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Answers every request from a clock `ahead_us` ahead of this machine's.
inline ScriptedSntpServer::Script ahead_by(std::int64_t ahead_us) {
    return [ahead_us](const Bytes& request) { return std::vector<Bytes>{answer_to(request, ahead_us)}; };
}

}  // namespace wyr::testing
