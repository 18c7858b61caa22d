/*
 * Turns the main window's commands into calls on at most one running server and carries the
 * browsers' sends back as events. Starting builds the options, with the embedded front end as
 * assets and the event sink as receiver, and answers the URL to type. Push, active and stop then
 * act on that server under the same mutex; with no server they do nothing or answer false.
 */
#include "remote_subsystem.hpp"

#include <thread>
#include <utility>

#include <fmt/format.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "commands_contract.hpp"
#include "embedded_assets.hpp"

namespace wyr::remote {

namespace manifest = contract::remote;

std::optional<std::string> local_ip_address() {
    namespace net = boost::asio;
    net::io_context io;
    net::ip::udp::socket socket(io);
    boost::system::error_code ec;
    socket.open(net::ip::udp::v4(), ec);
    if (!ec) socket.bind({net::ip::address_v4::any(), 0}, ec);
    // Connecting a datagram socket only picks the route; nothing goes out.
    if (!ec) socket.connect({net::ip::make_address_v4("192.0.2.1"), 9}, ec);
    if (ec) return std::nullopt;
    const auto local = socket.local_endpoint(ec);
    if (ec || local.address().is_unspecified() || local.address().is_loopback()) return std::nullopt;
    return local.address().to_string();
}

std::optional<RemoteAsset> remote_asset_lookup(std::string_view path) {
    // Exact names, with or without leading slashes; the server's own rules decide what a
    // missing file gets.
    const auto name = [](std::string_view p) { return p.substr(std::min(p.find_first_not_of('/'), p.size())); };
    // For a path of slashes only the search gives npos; the min turns that into the length, so
    // substr yields an empty name instead of throwing.
    const std::string_view wanted = name(path);
    if (wanted.empty()) return std::nullopt;
    for (const EmbeddedFile& file : embedded_files()) {
        // The asset only refers to the compressed bytes, so the embedded files must outlive the
        // answer.
        if (name(file.path) == wanted) return RemoteAsset{content_type_for(file.path), file.gzip, true};
    }
    return std::nullopt;
}

RemoteState::RemoteState(EventSink& events, std::function<void(RemoteOptions&)> configure,
                         std::chrono::milliseconds restart_pause)
    : events_(events), configure_(std::move(configure)), restart_pause_(restart_pause) {}

Result<std::string> RemoteState::start(std::uint16_t port, const std::string& pin) {
    std::lock_guard lock(mutex_);
    if (server_) {
        server_->stop();
        server_.reset();
        // The old socket lets go of the port.
        std::this_thread::sleep_for(restart_pause_);
    }
    // The inbound callback runs on the server's thread and must not take mutex_: stop() holds it
    // while waiting for that thread to end.
    RemoteOptions options;
    options.port = port;
    options.pin = pin;
    options.assets = remote_asset_lookup;
    // A failed emission is ignored: the browser has its {"ok":true} already.
    options.inbound = [&events = events_](const std::string& text) { events.emit("remote-in", text); };
    // Runs after the defaults above, so it can override any of them.
    if (configure_) configure_(options);
    // The old server is already gone here, so a failed start leaves none running.
    WYR_TRY(server_, start_remote_server(std::move(options)));
    const std::optional<std::string> address = local_ip_address();
    if (!address) return fmt::format("http://<this PC's address>:{}", port);
    return fmt::format("http://{}:{}", *address, port);
}

void RemoteState::stop() {
    std::lock_guard lock(mutex_);
    if (server_) server_->stop();
    server_.reset();
}

bool RemoteState::active() {
    std::lock_guard lock(mutex_);
    return server_ && server_->client_active();
}

// Without a server the message is dropped, not kept for a later one.
void RemoteState::push(std::string json) {
    std::lock_guard lock(mutex_);
    if (server_) server_->push(std::move(json));
}

RemoteSubsystem::RemoteSubsystem(EventSink& events, std::function<void(RemoteOptions&)> configure)
    : state_(events, std::move(configure)) {}

// The handlers capture this, so the subsystem must outlive the returned list.
CommandList RemoteSubsystem::commands() {
    return manifest::command_table({
        .remote_active = [this](const CallContext&) -> Result<Json> { return state_.active(); },
        .remote_push = [this](const manifest::RemotePushArgs& args, const CallContext&) -> Result<Json> {
            state_.push(args.json);
            return nullptr;
        },
        .remote_start = [this](const manifest::RemoteStartArgs& args, const CallContext&) -> Result<Json> {
            WYR_TRY(std::string address, state_.start(args.port, args.pin));
            return address;
        },
        .remote_stop = [this](const CallContext&) -> Result<Json> {
            state_.stop();
            return nullptr;
        },
    });
}

}  // namespace wyr::remote
