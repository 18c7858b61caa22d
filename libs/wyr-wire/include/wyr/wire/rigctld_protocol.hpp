#pragma once
// hamlib's rigctld over its plain-text protocol: one command per line, answered by one or more
// lines that match the command only by their order on the connection.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "wyr/wire/byte_stream.hpp"
#include "wyr/wire/rig_protocol.hpp"

namespace wyr::wire {

// rigctld hands the frequency to hamlib as a double; above this it would no longer be exact.
inline constexpr std::uint64_t kRigctldMaxFreqHz = 300'000'000'000;

inline constexpr std::string_view kRigctldClosedText = "rigctld closed the connection";

class RigctldClient {
public:
    // `reply_wait` bounds each reply line.
    explicit RigctldClient(ByteStream& stream,
                           std::chrono::milliseconds reply_wait = std::chrono::seconds(3));

    // "f": the frequency in Hz. Also the probe of a new connection.
    RigResult<std::uint64_t> read_freq();
    // "f", "m" (mode and passband) and "t", within the pass.
    RigResult<RigReading> read_status(const PollPass& pass);
    std::optional<RigError> set_freq(std::uint64_t hz);
    // "M PKTUSB 0"; when rigctld refuses it, "M USB 0" with a warning; never another mode.
    RigResult<ModeSet> set_mode_digital();
    std::optional<RigError> set_ptt(bool on);

    // A reply did not come in time, or failed half-read, and its bytes may still arrive. The
    // caller must replace the connection before the next command, or they would be read as the
    // next answer.
    bool out_of_step() const { return out_of_step_; }

private:
    // Sends one command line and reads the first reply line.
    RigResult<std::string> ask(std::string_view command, std::chrono::milliseconds wait);
    RigResult<std::string> read_line(std::chrono::milliseconds wait);
    RigError stream_error(const StreamFailure& failure);
    // The code of the "RPRT {code}" reply to a set command.
    RigResult<std::string> status_code(const std::string& command);
    std::optional<RigError> command(const std::string& command);

    ByteStream& stream_;
    StreamReader reader_;
    std::chrono::milliseconds reply_wait_;
    bool out_of_step_ = false;
};

// "f"'s reply line as a frequency: decimals dropped, negative or not a number 0, too large the
// largest value.
RigResult<std::uint64_t> parse_rigctld_freq(std::string_view reply);

}  // namespace wyr::wire
