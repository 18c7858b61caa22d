// The UDP input: another decoding program's messages shown as this program's own, and the
// Reply and Halt Tx sent back to it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "udp_listener.hpp"

namespace wyr {

struct UdpReplyRequest {
    std::string message;
    std::uint32_t df = 0;
    std::int32_t snr = 0;
    double dt = 0;
    std::uint32_t ms_since_midnight = 0;
    bool ft4 = false;
};

class UdpInput {
public:
    // Events go to `events` from the receive thread; `now_ms` dates the peer's decodes.
    UdpInput(EventSink& events, std::function<std::uint64_t()> now_ms);

    // Listens on the address, in place of any listener before; why not, else.
    Result<> start(const std::string& address);
    void stop();
    // Asks the peer to call the station of a decode.
    Result<> reply(const UdpReplyRequest& request);
    // Tells the peer to stop transmitting.
    Result<> halt();

private:
    EventSink& events_;
    std::function<std::uint64_t()> now_ms_;
    // Guards listener_ for a whole command, so a reply never goes out on a listener being replaced.
    std::mutex mutex_;
    std::unique_ptr<UdpListener> listener_;
};

}  // namespace wyr
