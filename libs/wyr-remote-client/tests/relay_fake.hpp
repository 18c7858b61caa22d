#pragma once
// A relay of our own for the relay client's tests: a Boost.Beast WebSocket server over TLS on
// 127.0.0.1. It checks the token of each hello, answers with a welcome or an error, routes data
// and pair envelopes by device id between the decoder and the test's phone, sends presence,
// control, halt and pings on cue, and shows the faults a real relay may show. Plain HTTPS
// requests on the same port get the scripted replies of the account service, which lives on
// the relay's host.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "https_fake.hpp"
#include "test_certificates.hpp"

namespace wyr::remote::testing {

enum class HelloAnswer {
    welcome,        // the welcome below, or an error for a wrong token
    silence,        // nothing at all
    hang_up,        // closes the TCP connection without a word
    binary,         // a binary message
    websocket_ping, // a WebSocket ping and nothing more
    garbage,        // a text that is no envelope
    scripted,       // `scripted_reply` as it is
};

struct RelayScript {
    std::string token = "relay-token-1";
    HelloAnswer answer = HelloAnswer::welcome;
    bool peer_online = false;
    std::optional<std::string> controller{};
    std::string scripted_reply{};
    std::chrono::milliseconds accept_delay{0};  // before the TLS handshake
};

class RelayFake {
public:
    explicit RelayFake(const wyr::testing::TlsIdentity& identity);
    ~RelayFake();
    RelayFake(const RelayFake&) = delete;
    RelayFake& operator=(const RelayFake&) = delete;

    std::string url() const;  // wss://127.0.0.1:PORT/ws
    void set_script(RelayScript script);

    // To the decoder on the connection that is up: an envelope of a kind with a plain payload,
    // or any text.
    void send_kind(std::string_view kind, std::string_view payload = "");
    void send_text(std::string text);
    void send_binary(std::string bytes);
    void send_ping();
    void hang_up();  // ends the connection abruptly
    // A phone's envelope: delivered when its device_id names a connected decoder.
    void from_phone(std::string envelope);

    // Texts the decoder wrote, hellos included, in order.
    std::vector<std::string> received() const;
    // Data envelopes routed to the phone, in order.
    std::vector<std::string> to_phone() const;
    // Wait until that many texts have come; false after `timeout`.
    bool wait_received(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    bool wait_to_phone(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // TCP connections, account requests included.
    std::size_t connections() const;

    // The account service: `target` (path and query, else the path alone) answers with the
    // route's reply, delay and headers included; an unknown target gets an HTML 404.
    void route(std::string target, wyr::testing::Route route);
    void route(std::string target, wyr::testing::Reply reply);
    // The account requests read so far, in order.
    std::vector<wyr::testing::RecordedRequest> account_requests() const;
    bool wait_account_requests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    struct Server;

private:
    std::unique_ptr<Server> server_;
    std::thread thread_;
};

}  // namespace wyr::remote::testing
