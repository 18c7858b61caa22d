#pragma once
// A page's side of the bridge for tests: a server running on its own thread, and WebSocket
// clients that open it as our page does.
#include <string>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "bridge_server.hpp"

namespace wyr::testing {

namespace websocket = boost::beast::websocket;
using WebSocket = websocket::stream<boost::asio::ip::tcp::socket>;

inline const std::string kToken(64, 'a');

// The server on an ephemeral port, served on its own thread while the object lives.
class RunningBridge {
public:
    explicit RunningBridge(CommandHandler& commands, BridgeLimits limits = {})
        : server(io, commands, kToken, limits), port(server.listen(0)), runner([this] { io.run(); }) {}
    ~RunningBridge() {
        server.stop();
        io.stop();
        runner.join();
    }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }

    // Opens the bridge as our page would; query carries the window's label, if any.
    void connect(WebSocket& ws, const std::string& query = "") const {
        namespace net = boost::asio;
        namespace http = boost::beast::http;
        // Options set on an open socket (a small receive buffer) stay in force.
        ws.next_layer().connect({net::ip::address_v4::loopback(), port});
        ws.set_option(websocket::stream_base::decorator(
            [origin = origin()](websocket::request_type& req) { req.set(http::field::origin, origin); }));
        ws.handshake("127.0.0.1:" + std::to_string(port), "/bridge?token=" + kToken + query);
    }

    boost::asio::io_context io;
    BridgeServer server;
    const std::uint16_t port;

private:
    std::thread runner;
};

inline nlohmann::json next_frame(WebSocket& ws) {
    boost::beast::flat_buffer buffer;
    ws.read(buffer);
    return nlohmann::json::parse(boost::beast::buffers_to_string(buffer.data()));
}

inline nlohmann::json call(WebSocket& ws, const nlohmann::json& frame) {
    ws.write(boost::asio::buffer(frame.dump()));
    return next_frame(ws);
}

}  // namespace wyr::testing
