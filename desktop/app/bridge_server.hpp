#pragma once
// The page's road to the back end: an HTTP/1.1 server on the loopback address that
// serves the embedded front end and upgrades "/bridge" to the command and event WebSocket.
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "command_handler.hpp"

namespace wyr {

struct BridgeState;

class BridgeServer : public EventSink {
public:
    // commands must outlive the server's io_context work; token is this launch's secret.
    BridgeServer(boost::asio::io_context& io, CommandHandler& commands, std::string token);
    ~BridgeServer() override;

    // Binds 127.0.0.1 at port, or else the next free port above it (at most `attempts` tried);
    // port 0 takes any free one. Returns the bound port; throws when none could be bound.
    std::uint16_t listen(std::uint16_t port, int attempts = 100);

    // Sends {event, payload} to every connected window.
    void emit(const std::string& event, const nlohmann::json& payload) override;

    // Stops accepting and closes every connection; the io_context then runs out of work.
    void stop();

private:
    boost::asio::io_context& io_;
    std::shared_ptr<BridgeState> state_;
    struct Listener;
    std::shared_ptr<Listener> listener_;
};

}  // namespace wyr
