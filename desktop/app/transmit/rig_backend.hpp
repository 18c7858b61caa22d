#pragma once
// What the program knows of the radio, how a connection to it is configured, and the interface
// every rig-control back end fills (rigctld, FLRig, FlexRadio, the serial CAT dialects, OmniRig).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "wyr/result.hpp"

namespace wyr::transmit {

// The radio's state as reported to the page ("rig-status"); the field order is the key order.
struct RigStatus {
    bool connected = false;  // a back end is connected (a failed poll still says true)
    bool online = false;     // the radio itself answered the last read
    std::uint64_t freq_hz = 0;
    std::string mode;  // the radio's mode name as the back end reports it
    bool tx = false;
    std::string name;    // display name made by the back end at connection
    std::string detail;  // extra text; the error text when a poll failed

    bool operator==(const RigStatus&) const = default;
};

// One connection's configuration as the page sends it. Values stay as sent; clamps and trimming
// are applied where a value is used, so the connect line of the CAT log shows what was asked.
struct CatConfig {
    std::string kind;  // required: selects the back end
    std::string rigctld_host = "127.0.0.1";
    std::uint16_t rigctld_port = 4532;
    std::uint8_t omnirig_rig = 1;
    double poll_s = 2.0;  // clamped to 0.15..30 where used
    std::string flex_host;
    std::uint8_t flex_slice = 0;  // above 7 taken as 7
    bool flex_dax = true;
    std::string flrig_host = "127.0.0.1";
    std::uint16_t flrig_port = 12345;
    std::string serial_port;         // surrounding white space ignored; must not be empty for serial kinds
    std::uint32_t baud = 19200;      // clamped to 300..921600 where used
    std::string civ_address;         // hexadecimal text
    std::string serial_ptt = "cat";  // "rts", "dtr", or anything else: by CAT command
};

// What the rig connection tells a status read in progress: a push-to-talk command is waiting for
// the radio, or the poll pass has run out of time. Written by the connection, read by the back end.
struct PollControl {
    std::atomic<int> ptt_waiting{0};
    std::atomic<std::chrono::steady_clock::rep> pass_deadline{
        std::chrono::steady_clock::time_point::max().time_since_epoch().count()};
};

// One back end. Every operation blocks until the radio answered or the back end gave up; errors
// are one English sentence for the user. Back ends write nothing to the CAT log themselves.
//
// Push-to-talk comes first: a read_status made of several requests asks poll_should_yield()
// between them (and, where it waits in slices, while it waits for a reply) and gives up with an
// error when it says so; waits are capped by poll_time_left(). A back end that gives up on a reply
// drains or resets its link before the next command, so a late reply is never read as the answer
// to that command. set_freq refuses a frequency its protocol cannot carry (frequency_in_range),
// never wrapping it.
class RigBackend {
public:
    virtual ~RigBackend() = default;
    virtual Result<RigStatus> read_status() = 0;
    virtual Result<> set_freq(std::uint64_t hz) = 0;
    // Puts the radio in its data (USB digital) mode.
    virtual Result<> set_mode_digital() = 0;
    virtual Result<> set_ptt(bool on) = 0;
    virtual std::string diagnostics(bool /*verbose*/) { return {}; }

    // Called once by the rig connection when it takes the back end in.
    void attach_poll_control(std::shared_ptr<const PollControl> control) {
        poll_control_ = std::move(control);
    }

protected:
    // True while read_status should give up: a push-to-talk command waits, or the pass's time is up.
    bool poll_should_yield() const;
    // What is left of the current poll pass (a large value outside a pass).
    std::chrono::milliseconds poll_time_left() const;

private:
    std::shared_ptr<const PollControl> poll_control_;
};

// A frequency the back end can set, or "{hz} Hz is outside the range {back_end} can set
// ({min_hz} to {max_hz} Hz)."
Result<> frequency_in_range(std::uint64_t hz, std::uint64_t min_hz, std::uint64_t max_hz,
                            std::string_view back_end);

}  // namespace wyr::transmit
