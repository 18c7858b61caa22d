#pragma once
// The line protocol of the OmniRig bridge script: one request line in, one reply line out.
// Fields are single words; the script writes spaces inside texts as "_".
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "wyr/wire/byte_stream.hpp"
#include "wyr/wire/rig_protocol.hpp"

namespace wyr::wire {

// The script hands the frequency to OmniRig as a 32-bit integer.
inline constexpr std::uint64_t kOmniRigMaxFreqHz = 2'147'483'647;
// OmniRig's parameter values: the rig is online, and the transmit and receive states.
inline constexpr std::int64_t kOmniRigOnline = 4;
inline constexpr std::int64_t kOmniRigTx = 4'194'304;
// The digital upper-sideband mode bit.
inline constexpr std::int64_t kOmniRigDataUsb = 134'217'728;

// The mode name of a STAT mode value, which has exactly one mode bit; "?" for anything else.
std::string omnirig_mode_name(std::int64_t mode);
// A STAT reply line read as a status.
RigResult<RigReading> parse_omnirig_stat(std::string_view reply);

class OmniRigBridgeClient {
public:
    struct Waits {
        std::chrono::milliseconds reply = std::chrono::seconds(5);
        // INIT is the first request after PowerShell and the COM server start.
        std::chrono::milliseconds init = std::chrono::seconds(20);
    };
    explicit OmniRigBridgeClient(ByteStream& stream, Waits waits);

    // "INIT {n}": the rig type OmniRig reports for rig n, spaces restored.
    RigResult<std::string> init(int rig_number);
    // "STAT" within the pass.
    RigResult<RigReading> read_status(const PollPass& pass);
    std::optional<RigError> set_freq(std::uint64_t hz);
    std::optional<RigError> set_mode_digital();
    std::optional<RigError> set_ptt(bool on);
    // Asks the script to end; whether it could be asked does not matter.
    void quit();

private:
    // One request and its reply line. Lines still waiting answered earlier requests that timed
    // out; they are dropped first.
    RigResult<std::string> request(const std::string& line, std::chrono::milliseconds wait);
    std::optional<RigError> command(const std::string& line);

    ByteStream& stream_;
    StreamReader reader_;
    Waits waits_;
};

}  // namespace wyr::wire
