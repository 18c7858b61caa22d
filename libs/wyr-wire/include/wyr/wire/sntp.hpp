#pragma once
// One SNTPv4 exchange (RFC 4330) with one time server: the request, the checks on the answer,
// and how far this PC's clock is from the server's. All times come from the plain system clock;
// the socket sits behind DatagramTransport, so a test scripts the wire.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace wyr::wire {

// A valid answer: what to add to the system clock to get the server's time (positive when this
// PC is behind), the round trip (never negative), the server's stratum (1..15), and the IP
// address that answered, without port.
struct TimeSample {
    std::int64_t offset_us = 0;
    std::int64_t delay_us = 0;
    std::uint8_t stratum = 0;
    std::string address;
};

// The figures check_sntp_reply takes from a valid answer.
struct SntpFigures {
    std::int64_t offset_us = 0;
    std::int64_t delay_us = 0;
    std::uint8_t stratum = 0;
};

inline constexpr std::size_t kSntpPacketSize = 48;
// Longer answers are cut here; nothing past byte 48 is read anyway.
inline constexpr std::size_t kSntpMaxAnswer = 128;
using SntpPacket = std::array<std::uint8_t, kSntpPacketSize>;

// The system clock in microseconds since 1970 UTC; 0 for a time before 1970.
std::int64_t now_micros();

// NTP timestamps (seconds since 1900 and a 32-bit binary fraction) and Unix microseconds.
// Seconds below 2208988800 belong to era 1 (7 February 2036 on).
std::int64_t ntp_to_unix_us(std::uint64_t ntp);
std::uint64_t unix_us_to_ntp(std::int64_t unix_us);

// 48 bytes: leap 0, version 4, mode 3 (client), and t1 as the transmit timestamp.
SntpPacket build_sntp_request(std::int64_t t1_us);

// Checks an answer to `request` (sent at t1, answer read at t4) and computes its figures, or
// says why the answer is of no use.
std::variant<SntpFigures, std::string> check_sntp_reply(std::span<const std::uint8_t> reply,
                                                        const SntpPacket& request, std::int64_t t1_us,
                                                        std::int64_t t4_us);

// The server text as the exchange names it: without blanks around it.
std::string_view sntp_server_name(std::string_view server);

// "{server} did not answer in time".
std::string sntp_no_answer_text(std::string_view server);

// What to resolve for `server` (already trimmed): the text itself when it names a port
// ("host:port", "[v6]:port" or anything with "]"), else the text with ":123".
std::string sntp_address_text(std::string_view server);

// Where opening a connected datagram socket stopped, for the exchange's error texts.
struct TransportFailure {
    enum class Stage { resolve, no_address, open, connect };
    Stage stage;
    // The system's description of the failure (empty for no_address).
    std::string detail;
};

// One connected datagram socket to one server. Closed when the object goes.
class DatagramTransport {
public:
    virtual ~DatagramTransport() = default;
    // Resolves "host:port" or "[v6]:port", takes the first IPv4 address (else the first),
    // opens a socket of its family on port 0 and connects it, with `timeout` for sends and
    // receives. Answers the chosen IP address as text.
    virtual std::variant<std::string, TransportFailure> open(std::string_view address_text,
                                                             std::chrono::milliseconds timeout) = 0;
    // The system's description of the failure, or none when sent.
    virtual std::optional<std::string> send(std::span<const std::uint8_t> bytes) = 0;
    // One datagram of at most `capacity` bytes (a socket shut down gives an empty one); none
    // when the timeout passed or receiving failed.
    virtual std::optional<std::vector<std::uint8_t>> receive(std::size_t capacity) = 0;
};

// The clocks of an exchange: the system clock for T1 and T4, and a monotonic one for the
// timeout. Tests put their own in.
struct SntpClocks {
    std::function<std::int64_t()> system_us = now_micros;
    std::function<std::chrono::steady_clock::time_point()> monotonic = std::chrono::steady_clock::now;
};

// One exchange with `server` ("host", "host:port", "[v6]:port"): sends one request and waits
// for a valid answer until `timeout`. Answers that are not valid are skipped, except that a
// kiss-of-death or an unsynchronised server ends the exchange at once.
std::variant<TimeSample, std::string> sntp_query(DatagramTransport& transport, std::string_view server,
                                                 std::chrono::milliseconds timeout,
                                                 const SntpClocks& clocks = {});

}  // namespace wyr::wire
