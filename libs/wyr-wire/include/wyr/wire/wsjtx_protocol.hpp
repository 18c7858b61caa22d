#pragma once
// The WSJT-X UDP message protocol as other station programs speak it: the encoders of every
// datagram this program sends and the two parsers of what it reads. No state and no sockets:
// an encoder returns one datagram, a parser reads one or answers nothing.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace wyr::wire {

using WsjtxBytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t kWsjtxMagic = 0xADBCCBDA;
inline constexpr std::uint32_t kWsjtxSchema = 2;

enum class WsjtxType : std::uint32_t {
    heartbeat = 0,
    status = 1,
    decode = 2,
    clear = 3,
    reply = 4,
    qso_logged = 5,
    close = 6,
    halt_tx = 8,
    logged_adif = 12,
};

// What the Logged ADIF message puts before the record.
inline constexpr std::string_view kWsjtxAdifHeader =
    "\n<adif_ver:5>3.1.0\n<programid:16>Quorvane Decoder\n<EOH>\n";

// Appends a text as its uint32 byte count and its bytes (an empty text is four zero bytes).
void write_qstring(WsjtxBytes& out, std::string_view text);
// Appends Unix milliseconds as a UTC date-time: Julian day, ms of the day, time spec 1.
void write_qdatetime(WsjtxBytes& out, std::int64_t unix_ms);

// A read position over one received datagram.
class WsjtxCursor {
public:
    explicit WsjtxCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::size_t remaining() const { return bytes_.size() - at_; }
    std::optional<std::uint8_t> u8();
    std::optional<std::uint32_t> u32();
    std::optional<std::int32_t> i32();
    std::optional<std::uint64_t> u64();
    std::optional<std::int64_t> i64();
    std::optional<double> f64();
    bool boolean_or(bool fallback);
    // The next n bytes; the caller has checked that they are there.
    std::span<const std::uint8_t> take(std::size_t n);
    void skip(std::size_t n) { at_ += std::min(n, remaining()); }

private:
    template <class T>
    std::optional<T> big_endian();
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// A text at the cursor: the null marker 0xFFFFFFFF reads as empty, invalid UTF-8 becomes U+FFFD;
// none when the length or the bytes run past the end.
std::optional<std::string> read_qstring(WsjtxCursor& cursor);
// A date-time at the cursor as Unix milliseconds: an offset from UTC is applied, a named zone
// and local time are taken as UTC.
std::optional<std::int64_t> read_qdatetime(WsjtxCursor& cursor);

// The Status fields as written, less the two the encoder fixes (special operation 0,
// frequency tolerance 20).
struct WsjtxStatus {
    std::uint64_t dial_hz = 0;
    std::string mode;
    std::string dx_call;
    std::string report;
    std::string tx_mode;
    bool tx_enabled = false;
    bool transmitting = false;
    bool decoding = false;
    std::uint32_t rx_df = 0;
    std::uint32_t tx_df = 0;
    std::string de_call;
    std::string de_grid;
    std::string dx_grid;
    bool tx_watchdog = false;
    std::string sub_mode;
    bool fast_mode = false;
    std::uint32_t tr_period = 0;
    std::string config_name;
    std::string tx_message;
};

struct WsjtxDecode {
    bool is_new = true;
    std::uint32_t time_ms = 0;  // since midnight UTC
    std::int32_t snr = 0;
    double dt = 0.0;
    std::uint32_t df = 0;
    std::string mode;
    std::string message;
    bool low_confidence = false;
    // Decoded from a recording, not from the air (the peer's "off air" flag).
    bool off_air = false;
};

// A Reply's fields: which decode the listener wants answered.
struct WsjtxReplyBody {
    std::uint32_t time_ms = 0;  // since midnight
    std::int32_t snr = 0;
    double dt = 0.0;
    std::uint32_t df = 0;
    std::string mode;
    std::string message;
};

// A logged contact as the QSO Logged message carries it.
struct WsjtxQsoLogged {
    std::int64_t time_off_ms = 0;
    std::string call;
    std::string grid;
    std::uint64_t dial_hz = 0;
    std::string mode;
    std::string rst_sent;
    std::string rst_rcvd;
    std::string comments;
    std::string name;
    std::int64_t time_on_ms = 0;
    std::string my_call;
    std::string my_grid;
};

WsjtxBytes wsjtx_header(WsjtxType type, std::string_view id);
WsjtxBytes encode_heartbeat(std::string_view id, std::string_view version, std::string_view revision);
WsjtxBytes encode_status(std::string_view id, const WsjtxStatus& status);
WsjtxBytes encode_decode(std::string_view id, const WsjtxDecode& decode);
WsjtxBytes encode_reply(std::string_view id, const WsjtxReplyBody& reply);
// Tx power, operator call, the exchanges and the propagation mode are written empty.
WsjtxBytes encode_qso_logged(std::string_view id, const WsjtxQsoLogged& qso);
WsjtxBytes encode_halt_tx(std::string_view id, bool auto_only);
WsjtxBytes encode_logged_adif(std::string_view id, std::string_view adif_record);
// The id alone: this client leaves, and its listeners may forget it at once.
WsjtxBytes encode_close(std::string_view id);

// What the UDP input reads from another decoding program.
struct WsjtxMessage {
    struct Heartbeat {
        std::string version;
    };
    struct Clear {};
    struct Close {};
    struct LoggedAdif {
        std::string adif;
    };
    std::string id;
    std::variant<Heartbeat, WsjtxStatus, WsjtxDecode, Clear, WsjtxQsoLogged, LoggedAdif, Close> body;
};

// What a listener sends back to this program's own socket.
struct WsjtxReply {
    struct HaltTx {
        // Only the automatic transmitting is to stop; a transmission on the air runs out.
        bool auto_only = false;
    };
    std::string id;
    std::variant<WsjtxReplyBody, HaltTx> body;
};

// Malformed, truncated and foreign datagrams read as nothing.
std::optional<WsjtxMessage> parse_wsjtx_message(std::span<const std::uint8_t> datagram);
std::optional<WsjtxReply> parse_wsjtx_reply(std::span<const std::uint8_t> datagram);

}  // namespace wyr::wire
