#pragma once
// What the WSJT-X output writes into each datagram: the Heartbeat, the Status built from the
// options and the front end's transmit state, a Decode per decode, and the logged contact.
#include <cstdint>
#include <string>

#include "decode_event.hpp"
#include "decoder_opts.hpp"
#include "wyr/wire/wsjtx_protocol.hpp"

namespace wyr {

// The transmit state the front end reports with udp_status.
struct UdpTx {
    std::string dx_call;
    std::string dx_grid;
    std::string report;
    bool tx_enabled = false;
    bool transmitting = false;
    std::string tx_message;
    std::uint32_t df = 0;     // the transmit offset; 0 stands for 1500 Hz
    std::uint32_t rx_df = 0;  // the receive offset; 0: the same as df
};

// A logged contact the front end forwards with send_qso_logged.
struct LoggedQso {
    std::string call;
    std::string grid;
    std::uint64_t dial_hz = 0;
    std::string mode;
    std::string rst_sent;
    std::string rst_rcvd;
    std::string my_call;
    std::string my_grid;
    std::string comments;
    std::int64_t time_on_ms = 0;
    std::int64_t time_off_ms = 0;
    std::string adif;
};

// dial_khz × 1000 cut to whole hertz: negative (or not a number) gives 0, too large the
// largest 64-bit value.
std::uint64_t dial_hz_from_khz(double dial_khz);

wire::WsjtxBytes heartbeat_datagram(const DecoderOpts& opts);
// The dial is the radio's `rig_dial_hz` when it is known (not 0), else the options' dial_khz.
wire::WsjtxBytes status_datagram(const DecoderOpts& opts, const UdpTx& tx, bool decoding,
                                 std::uint64_t rig_dial_hz = 0);
// `off_air`: the slot came from a recording.
wire::WsjtxBytes decode_datagram(const DecoderOpts& opts, const DecodeEvent& event, bool off_air);
wire::WsjtxBytes qso_logged_datagram(const DecoderOpts& opts, const LoggedQso& qso);
wire::WsjtxBytes logged_adif_datagram(const DecoderOpts& opts, const LoggedQso& qso);
wire::WsjtxBytes close_datagram(const DecoderOpts& opts);

// Where the bare ADIF record goes: hrd_host trimmed (127.0.0.1 when blank) and hrd_port (2333
// when 0).
std::string adif_listener_target(const DecoderOpts& opts);

}  // namespace wyr
