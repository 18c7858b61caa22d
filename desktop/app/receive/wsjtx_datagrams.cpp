/*
 * Translates the program's options, transmit state, decodes and logged contacts into the fields of
 * the WSJT-X messages, which the wire encoders then turn into bytes. The functions keep no state
 * and send nothing; each takes the client id from the options it is given. Zeros that mean "not
 * set" are replaced by their defaults here, before encoding.
 */
#include "wsjtx_datagrams.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace wyr {
namespace {

constexpr std::uint32_t kDefaultDfHz = 1500;

const char* mode_name(const DecoderOpts& opts) {
    return opts.ft4 ? "FT4" : "FT8";
}

// The decode's audio frequency as the protocol's unsigned 32-bit field.
std::uint32_t df_field(double freq) {
    // Written as a negated comparison so that NaN gives 0 as well. Both bounds come before the
    // cast, which is undefined for a value outside the target type.
    if (!(freq > 0.0)) return 0;
    if (freq >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(freq);
}

}  // namespace

std::uint64_t dial_hz_from_khz(double dial_khz) {
    const double hz = dial_khz * 1000.0;
    if (!(hz > 0.0)) return 0;
    // As a double this constant is 2^64, so whatever passes the test fits; 14074.0 kHz gives
    // 14074000.
    if (hz >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(hz);
}

wire::WsjtxBytes heartbeat_datagram(const DecoderOpts& opts) {
    return wire::encode_heartbeat(opts.udp_id, "1.3.10", "qv");
}

wire::WsjtxBytes status_datagram(const DecoderOpts& opts, const UdpTx& tx, bool decoding,
                                 std::uint64_t rig_dial_hz) {
    wire::WsjtxStatus status;
    status.dial_hz = rig_dial_hz != 0 ? rig_dial_hz : dial_hz_from_khz(opts.dial_khz);
    status.mode = mode_name(opts);
    status.dx_call = tx.dx_call;
    status.report = tx.report;
    status.tx_mode = status.mode;
    status.tx_enabled = tx.tx_enabled;
    status.transmitting = tx.transmitting;
    status.decoding = decoding;
    status.tx_df = tx.df == 0 ? kDefaultDfHz : tx.df;
    // Needs tx_df settled first: with both offsets 0 both fields are 1500, with df 1200 and rx_df
    // 0 both are 1200.
    status.rx_df = tx.rx_df == 0 ? status.tx_df : tx.rx_df;
    status.de_call = std::string(trim_white_space(opts.my_call));
    status.de_grid = std::string(trim_white_space(opts.grid));
    status.dx_grid = tx.dx_grid;
    // Whole seconds: FT4's 7.5 s period goes out as 7.
    status.tr_period = opts.ft4 ? 7 : 15;
    status.config_name = "Default";
    status.tx_message = tx.tx_message;
    return wire::encode_status(opts.udp_id, status);
}

wire::WsjtxBytes decode_datagram(const DecoderOpts& opts, const DecodeEvent& event, bool off_air) {
    wire::WsjtxDecode decode;
    // Milliseconds since midnight UTC, with any part of a second dropped: slot_ms 1700000015000 is
    // second 80015 of its day and gives 80015000. The largest result, 86399000, fits 32 bits.
    decode.time_ms = static_cast<std::uint32_t>((event.slot_ms / 1000) % 86400 * 1000);
    decode.snr = event.snr;
    decode.dt = event.dt;
    decode.df = df_field(event.freq);
    decode.mode = opts.ft4 ? "+" : "~";
    decode.message = event.message;
    // Any method other than "bp" marks the decode as low confidence.
    decode.low_confidence = event.method != "bp";
    decode.off_air = off_air;
    return wire::encode_decode(opts.udp_id, decode);
}

wire::WsjtxBytes qso_logged_datagram(const DecoderOpts& opts, const LoggedQso& qso) {
    wire::WsjtxQsoLogged logged;
    logged.time_off_ms = qso.time_off_ms;
    logged.call = qso.call;
    logged.grid = qso.grid;
    logged.dial_hz = qso.dial_hz;
    logged.mode = qso.mode;
    logged.rst_sent = qso.rst_sent;
    logged.rst_rcvd = qso.rst_rcvd;
    logged.comments = qso.comments;
    logged.time_on_ms = qso.time_on_ms;
    logged.my_call = qso.my_call;
    logged.my_grid = qso.my_grid;
    return wire::encode_qso_logged(opts.udp_id, logged);
}

wire::WsjtxBytes logged_adif_datagram(const DecoderOpts& opts, const LoggedQso& qso) {
    return wire::encode_logged_adif(opts.udp_id, qso.adif);
}

wire::WsjtxBytes close_datagram(const DecoderOpts& opts) {
    return wire::encode_close(opts.udp_id);
}

std::string adif_listener_target(const DecoderOpts& opts) {
    const std::string_view host = trim_white_space(opts.hrd_host);
    return fmt::format("{}:{}", host.empty() ? "127.0.0.1" : host, opts.hrd_port == 0 ? 2333 : opts.hrd_port);
}

}  // namespace wyr
