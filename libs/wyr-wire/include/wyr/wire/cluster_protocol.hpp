#pragma once
// The DX-cluster node's side of a telnet session as bytes: the telnet commands taken out of the
// stream, spot lines read and the spot line we post built. The socket and its thread are
// desktop/app's.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "wyr/result.hpp"

namespace wyr::wire {

// One spot a node announced.
struct ClusterSpot {
    std::uint64_t seq = 0;
    std::string spotter;
    double freq_khz = 0;
    std::string dx_call;
    std::string comment;
    std::string time_utc;
    std::string source;
    std::uint64_t got_ms = 0;
};

struct TelnetFiltered {
    std::string text;
    // To be written back to the node at once: our refusal of every option it offers or asks.
    std::string replies;
};

// An open subnegotiation keeps at most this much of itself while its end is awaited; the rest
// is dropped, as its content is never used.
inline constexpr std::size_t kTelnetSubnegotiationKept = 1024;

// The received bytes without telnet commands. `pending` holds an incomplete command (or a CR
// whose NUL may follow) between reads: it is read, then replaced by the new tail. Feeding the
// stream whole or split anywhere gives the same text and replies.
TelnetFiltered telnet_filter(std::string& pending, std::string_view received);

// Splits filtered bytes into lines at line feeds; a line that grows over kMaxLine bytes is
// dropped up to its line feed, so an endless line cannot grow memory.
class ClusterLineReader {
public:
    static constexpr std::size_t kMaxLine = 8 * 1024;
    // Calls `line` with each complete line, its line feed still on it.
    void feed(std::string_view bytes, const std::function<void(std::string_view)>& line);

private:
    std::string buffer_;
    bool dropping_ = false;
};

// The spot of a "DX de " line, without seq and got_ms; none for any other line.
std::optional<ClusterSpot> parse_spot_line(std::string_view line, std::string_view source);

// 3 to 14 of A-Z, 0-9 and "/", with a digit among them (the text already upper-case).
bool is_cluster_callsign(std::string_view upper_call);

inline constexpr std::string_view kNotACallsign = "That does not look like a callsign.";

// "DX {kHz with one decimal} {CALL} {comment}\r\n", or why it cannot be sent.
Result<std::string> build_spot_command(double freq_khz, std::string_view call, std::string_view comment);

// The text upper-cased in ASCII and trimmed of ASCII white space.
std::string trimmed_upper(std::string_view text);

}  // namespace wyr::wire
