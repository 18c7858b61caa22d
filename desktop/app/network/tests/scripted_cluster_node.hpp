#pragma once
// A DX-cluster node on 127.0.0.1 for the tests: it takes one connection and plays the test's
// script on it (what real nodes do: telnet openings, prompts, lines split anywhere, closes),
// and records what we send with the time each line came.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace wyr::testing {

class NodeConnection {
public:
    explicit NodeConnection(int fd) : fd_(fd) {}
    void send(std::string_view bytes) const { (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Each byte in its own write, a short pause between, so that every split is seen.
    void send_bytewise(std::string_view bytes) const {
        for (const char c : bytes) {
            send(std::string_view(&c, 1));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Exactly `count` bytes from us, or what came before the time ran out.
    std::string receive(std::size_t count, std::chrono::milliseconds within = std::chrono::milliseconds(8000)) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (got_.size() < count && more(deadline)) {
        }
        const std::string taken = got_.substr(0, std::min(count, got_.size()));
        got_.erase(0, taken.size());
        return taken;
    }
    // One line of ours up to its line feed, or none.
    std::optional<std::string> line(std::chrono::milliseconds within = std::chrono::milliseconds(8000)) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (got_.find('\n') == std::string::npos) {
            if (!more(deadline)) return std::nullopt;
        }
        const std::size_t end = got_.find('\n') + 1;
        std::string taken = got_.substr(0, end);
        got_.erase(0, end);
        return taken;
    }

private:
    bool more(std::chrono::steady_clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd waiting{fd_, POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        got_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int fd_;
    std::string got_;
};

class ScriptedClusterNode {
public:
    using Script = std::function<void(NodeConnection&)>;

    // Listens at once; the script runs on the first connection, which closes when it returns.
    explicit ScriptedClusterNode(Script script) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, script = std::move(script)] {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            NodeConnection connection(fd);
            script(connection);
            close_orderly(fd);
        });
    }
    ~ScriptedClusterNode() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }

private:
    // Closes as a node does that hangs up: our side first, then what the client still sends is
    // read until it closes too. Closing with its prods unread would reset the connection instead.
    static void close_orderly(int fd) {
        ::shutdown(fd, SHUT_WR);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        char buffer[4096];
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd waiting{fd, POLLIN, 0};
            if (::poll(&waiting, 1, 100) > 0 && ::recv(fd, buffer, sizeof buffer, 0) <= 0) break;
        }
        ::close(fd);
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

}  // namespace wyr::testing
