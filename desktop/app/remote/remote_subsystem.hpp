#pragma once
// The remote screen as a subsystem: the server that the main window starts, feeds and stops,
// and the browsers' messages handed on as the event "remote-in".
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "command_handler.hpp"
#include "remote_server.hpp"
#include "subsystem.hpp"

namespace wyr::remote {

// The PC's address on the local network: the one the system routes a documentation address
// through (nothing is sent). None when there is no such route or it is loopback.
std::optional<std::string> local_ip_address();

// The embedded front end's file of that path, as the server answers it.
std::optional<RemoteAsset> remote_asset_lookup(std::string_view path);

// The one server of the program, if any, and the commands on it.
class RemoteState {
public:
    // `configure` fills in what the commands do not give (the tests' address, clocks and limits).
    RemoteState(EventSink& events, std::function<void(RemoteOptions&)> configure = {},
                std::chrono::milliseconds restart_pause = std::chrono::milliseconds(250));

    // Replaces a running server (its browsers must log in again). Answers the address to type.
    Result<std::string> start(std::uint16_t port, const std::string& pin);
    void stop();
    bool active();
    void push(std::string json);

private:
    EventSink& events_;
    const std::function<void(RemoteOptions&)> configure_;
    const std::chrono::milliseconds restart_pause_;
    // Guards server_: the four commands take turns, start keeping it through the pause and the bind.
    std::mutex mutex_;
    std::unique_ptr<RemoteServer> server_;
};

class RemoteSubsystem : public Subsystem {
public:
    explicit RemoteSubsystem(EventSink& events, std::function<void(RemoteOptions&)> configure = {});

    std::string_view name() const override { return "remote"; }
    CommandList commands() override;

private:
    RemoteState state_;
};

}  // namespace wyr::remote
