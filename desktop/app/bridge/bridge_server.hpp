#pragma once
// The page's road to the back end: an HTTP/1.1 server on the loopback address that
// serves the embedded front end and upgrades "/bridge" to the command and event WebSocket.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "command_handler.hpp"

namespace wyr {

struct BridgeState;

// What one client may make the program hold.
struct BridgeLimits {
    // The largest call: a support package or screenshot carries a picture of at most 3 MB as
    // Base64 (4 MiB) beside its texts; four times that leaves room without letting one frame
    // stall the program.
    std::size_t frame_bytes = 16 * 1024 * 1024;
    // Answers and events waiting behind the one being written; a window over it has stopped
    // reading and is cut off. Display-only events coalesce, so a live window never comes near.
    std::size_t queue_bytes = 32 * 1024 * 1024;
    // Open connections, pages and their file requests together: the main window, nine pop-outs
    // and a browser's parallel requests stay far below it.
    std::size_t connections = 64;
};

// What the bridge's loop does when a failure escapes one of its handlers.
struct ServingPolicy {
    // The loop is run again this many times over the program's life, each failure logged...
    int restarts = 3;
    // ...and then this runs (the program shuts down), so no window is left without a back end.
    std::function<void()> on_failed;
};

class BridgeServer : public EventSink {
public:
    // commands must outlive the server's io_context work; token is this launch's secret.
    BridgeServer(boost::asio::io_context& io, CommandHandler& commands, std::string token,
                 BridgeLimits limits = {});
    ~BridgeServer() override;

    // Binds 127.0.0.1 at port, or else the next free port above it (at most `attempts` tried);
    // port 0 takes any free one. Returns the bound port; throws when none could be bound.
    std::uint16_t listen(std::uint16_t port, int attempts = 100);

    // Runs the io_context on the calling thread until it runs out of work, as policy says.
    void serve(const ServingPolicy& policy);

    // Sends {event, payload} to every connected window; serialised once for all of them.
    void emit(const std::string& event, const nlohmann::json& payload) override;

    // Whether a window of this label ("main", "popout-log") is connected now.
    bool has_window(std::string_view label) const;

    // Stops accepting and closes every connection; the io_context then runs out of work.
    void stop();

private:
    boost::asio::io_context& io_;
    // Reads and runs the windows' calls, so that a large frame holds no other window's connection.
    std::shared_ptr<boost::asio::thread_pool> calls_;
    std::shared_ptr<BridgeState> state_;
    struct Listener;
    std::shared_ptr<Listener> listener_;
};

}  // namespace wyr
