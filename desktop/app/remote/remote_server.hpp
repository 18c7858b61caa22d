#pragma once
// The remote screen's HTTP/1.1 server: the front end with its remote marker, the PIN login, the
// long poll of the main window's messages and the browsers' sends. It listens beyond the
// computer, so it has its own, tighter limits than the loopback bridge, and it keeps strangers
// (other networks, foreign page origins, rebinding names) out before any route is looked at.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/ip/address_v4.hpp>

#include "remote_logins.hpp"
#include "wyr/result.hpp"

namespace wyr::remote {

// An embedded asset as the server answers it: its bytes, gzip-compressed or plain.
struct RemoteAsset {
    std::string_view content_type;
    std::span<const unsigned char> bytes;
    bool gzipped = false;
};
using AssetLookup = std::function<std::optional<RemoteAsset>(std::string_view path)>;
// Receives each body of POST /api/send as it came; called on the server's thread.
using Inbound = std::function<void(const std::string& text)>;

struct RemoteLimits {
    // A house full of phones and tablets stays far below these; a client over them gets 503.
    std::size_t connections = 64;
    std::size_t per_address = 8;
    std::size_t head_bytes = 8 * 1024;
    std::chrono::milliseconds head_time{10'000};
    std::chrono::milliseconds body_time{30'000};
    // 1 MiB, deliberately: a send carries one small action, a login one PIN.
    std::size_t body_bytes = 1024 * 1024;
    // A waiting poll answers after this long with nothing new.
    std::chrono::milliseconds poll_wait{20'000};
    std::size_t queued = 600;
    // How long stopping waits for answers still being written.
    std::chrono::milliseconds stop_grace{1'000};
};

struct RemoteClocks {
    // Lockouts and token ages.
    std::function<std::int64_t()> steady_ms;
    // The last poll time that remote_client_active compares.
    std::function<std::int64_t()> system_ms;
};
RemoteClocks real_remote_clocks();

struct RemoteOptions {
    // Every IPv4 interface: the home network is the feature. Tests give 127.0.0.1.
    std::string address = "0.0.0.0";
    std::uint16_t port = 8765;
    std::string pin;
    AssetLookup assets;
    Inbound inbound;
    RemoteLimits limits{};
    RemoteClocks clocks = real_remote_clocks();
    TokenBytes random = system_token_bytes;
    // The address a connection counts as coming from; tests stand in another one.
    std::function<boost::asio::ip::address_v4(const boost::asio::ip::address_v4&)> peer;
    // The name the Host header may use besides an address; gethostname(2) when empty.
    std::string machine_name;
    LoginGuard::Limits lockout{};
    TokenSet::Limits tokens{};
};

struct RemoteShared;

// One running server; destroying it stops it.
class RemoteServer {
public:
    ~RemoteServer();
    RemoteServer(const RemoteServer&) = delete;
    RemoteServer& operator=(const RemoteServer&) = delete;

    std::uint16_t port() const;
    // Queues one message for the browsers and wakes their polls.
    void push(std::string json);
    // A browser's poll started or ended within the last 10 s.
    bool client_active() const;
    // Takes no new request; waiting polls answer at once. Returns once the server's thread ended.
    void stop();

    struct Running;
    explicit RemoteServer(std::unique_ptr<Running> running);

private:
    std::unique_ptr<Running> running_;
};

// Binds and starts the server's thread. Fails with "Choose a PIN of at least 4 characters."
// or "Could not listen on port {port}: {reason}".
Result<std::unique_ptr<RemoteServer>> start_remote_server(RemoteOptions options);

}  // namespace wyr::remote
