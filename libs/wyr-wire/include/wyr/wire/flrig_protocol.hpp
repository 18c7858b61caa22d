#pragma once
// FLRig's XML-RPC server: each call is one HTTP POST to /RPC2 on a connection of its own, which
// FLRig closes after its answer. Only the few shapes FLRig answers are read.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wyr/wire/byte_stream.hpp"
#include "wyr/wire/rig_protocol.hpp"

namespace wyr::wire {

// An answer longer than this is refused rather than held.
inline constexpr std::size_t kFlrigMaxReply = std::size_t{1} << 20;
// FLRig takes the frequency as a double; above this it would no longer be exact.
inline constexpr std::uint64_t kFlrigMaxFreqHz = 300'000'000'000;

// Opens the connection for one call.
class FlrigTransport {
public:
    virtual ~FlrigTransport() = default;
    // A new connection within `timeout`, or the user's text saying why there is none.
    virtual RigResult<std::unique_ptr<ByteStream>> open(std::chrono::milliseconds timeout) = 0;
};

// The whole HTTP request of one call; `params` is the text inside <params>.
std::string xmlrpc_request(std::string_view host, std::uint16_t port, std::string_view method,
                           std::string_view params);
// The plain values of an XML-RPC document in document order, the contents of arrays and
// structures included; an error for a value that is never closed.
RigResult<std::vector<std::string>> xmlrpc_values(std::string_view body);
// The fault's text when the body is a fault, else nullopt.
std::optional<std::string> xmlrpc_fault(std::string_view body);
// The radio's data mode from its own list, spelled as the list spells it; plain USB, with a
// warning, when the list has none; an error when it has neither.
RigResult<ModeSet> choose_digital_mode(const std::vector<std::string>& modes);

class FlrigClient {
public:
    // `reply_wait` bounds the connect and each wait for reply bytes.
    FlrigClient(FlrigTransport& transport, std::string host, std::uint16_t port,
                std::chrono::milliseconds reply_wait = std::chrono::seconds(3));

    // The reply body of one call made within the pass.
    RigResult<std::string> call(std::string_view method, std::string_view params, const PollPass& pass);
    // "rig.get_xcvr": the transceiver's name (empty when FLRig names none). Fails only when
    // FLRig cannot be used at all.
    RigResult<std::string> transceiver();
    // "rig.get_vfo", "rig.get_mode" and "rig.get_ptt" within the pass; only the frequency must
    // be read.
    RigResult<RigReading> read_status(const PollPass& pass);
    std::optional<RigError> set_freq(std::uint64_t hz);
    // "rig.get_modes", then "rig.set_mode" with the choice of choose_digital_mode.
    RigResult<ModeSet> set_mode_digital();
    std::optional<RigError> set_ptt(bool on);

private:
    // A pass for one command: a connect and a reply, each within the reply wait.
    PollPass command_pass() const;
    RigResult<std::string> first_value(std::string_view method, const PollPass& pass);
    std::optional<RigError> command(std::string_view method, std::string_view params);

    FlrigTransport& transport_;
    std::string host_;
    std::uint16_t port_;
    std::chrono::milliseconds reply_wait_;
};

}  // namespace wyr::wire
