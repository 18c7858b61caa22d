/*
 * Asks a time server over a datagram transport how far the local clock is off. sntp_query trims
 * the name, opens the transport, stamps and sends one request, then hands answers to
 * check_sntp_reply until one passes, the time runs out or the server refuses. Times are Unix
 * microseconds inside and NTP stamps on the wire, with 32 bits of seconds and 32 of fraction. Both
 * clocks come from the caller, and failures come back as text ready to show.
 */
#include "wyr/wire/sntp.hpp"

#include <algorithm>
#include <cstring>

namespace wyr::wire {
namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::uint64_t kSeconds1900To1970 = 2'208'988'800ULL;
constexpr std::uint64_t kEraSeconds = 1ULL << 32;
// Round trips outside these bounds (µs) say more about the network than about the clock; a
// little below zero is rounding between the two machines' clocks.
constexpr std::int64_t kMinDelayUs = -10'000;
constexpr std::int64_t kMaxDelayUs = 5'000'000;

constexpr std::size_t kOriginateAt = 24;
constexpr std::size_t kReceiveAt = 32;
constexpr std::size_t kTransmitAt = 40;

const char* const kKissOfDeath = "the time server asked us to slow down (kiss-of-death)";
const char* const kNotInTime = "the time server is not itself in time";

std::uint64_t read_u64(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) value = (value << 8) | bytes[at + i];
    return value;
}

// Takes the upper half of an eight-byte read, so eight bytes must be there, not four.
std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(read_u64(bytes, at) >> 32);
}

// Floor division and its non-negative remainder, for times before 1970 too.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The exchange ends at these without waiting for a better answer: the server will not give one.
bool ends_exchange(const std::string& error) {
    // The match is by text, so check_sntp_reply must return these same constants.
    return error == kKissOfDeath || error == kNotInTime;
}

std::string open_failure_text(const TransportFailure& failure, const std::string& server) {
    switch (failure.stage) {
        case TransportFailure::Stage::resolve:
            return "could not find " + server + " (no internet?)";
        case TransportFailure::Stage::no_address:
            return "could not find " + server;
        case TransportFailure::Stage::open:
            return "could not open a network port: " + failure.detail;
        case TransportFailure::Stage::connect:
            return "could not reach " + server + ": " + failure.detail;
    }
    return "could not reach " + server;
}

}  // namespace

std::int64_t now_micros() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count();
    return us < 0 ? 0 : us;
}

std::int64_t ntp_to_unix_us(std::uint64_t ntp) {
    std::uint64_t seconds = ntp >> 32;
    const std::uint64_t fraction = ntp & 0xFFFFFFFFULL;
    // Seconds too small for a date from 1970 on are taken as the next era: 0 becomes 4294967296,
    // which is 2085978496 Unix seconds, in 2036.
    if (seconds < kSeconds1900To1970) seconds += kEraSeconds;
    const auto micros = static_cast<std::int64_t>((fraction * kMicrosPerSecond) >> 32);
    return static_cast<std::int64_t>(seconds - kSeconds1900To1970) * kMicrosPerSecond + micros;
}

std::uint64_t unix_us_to_ntp(std::int64_t unix_us) {
    // Rounding down keeps the part from going negative: -1 µs gives whole -1 and part 999999.
    const std::int64_t whole = floor_div(unix_us, kMicrosPerSecond);
    const auto part = static_cast<std::uint64_t>(unix_us - whole * kMicrosPerSecond);
    const std::uint64_t seconds = (static_cast<std::uint64_t>(whole) + kSeconds1900To1970) & 0xFFFFFFFFULL;
    // The part is below 1,000,000, so the shift stays within 64 bits. The division drops the rest,
    // so a stamp turned back can be 1 µs lower.
    const std::uint64_t fraction = (part << 32) / kMicrosPerSecond;
    return (seconds << 32) | fraction;
}

SntpPacket build_sntp_request(std::int64_t t1_us) {
    SntpPacket packet{};
    // Version 4, mode 3 (client), no leap warning.
    packet[0] = 0x23;
    const std::uint64_t stamp = unix_us_to_ntp(t1_us);
    for (std::size_t i = 0; i < 8; ++i)
        packet[kTransmitAt + i] = static_cast<std::uint8_t>(stamp >> (56 - 8 * i));
    return packet;
}

std::variant<SntpFigures, std::string> check_sntp_reply(std::span<const std::uint8_t> reply,
                                                        const SntpPacket& request, std::int64_t t1_us,
                                                        std::int64_t t4_us) {
    if (reply.size() < kSntpPacketSize) return std::string("the time server's answer was too short");
    // Mode 4 (server) or 5 (broadcast).
    if ((reply[0] & 6) != 4) return std::string("that was not a time server's answer");
    const std::uint8_t stratum = reply[1];
    // Tested before the leap bits, since a kiss-of-death may also carry them set and would then be
    // reported as a server out of time.
    if (stratum == 0) return std::string(kKissOfDeath);
    // The two top bits both set, or a stratum of 16 or more, mean the server has no synchronised
    // time.
    if (reply[0] >= 0xC0 || stratum >= 16) return std::string(kNotInTime);
    // A server copies the request's transmit stamp into the originate field, so a late answer to
    // another request differs here.
    if (std::memcmp(reply.data() + kOriginateAt, request.data() + kTransmitAt, 8) != 0)
        return std::string("the answer did not match the request");
    // Zero seconds would otherwise turn into a date in 2036.
    if (read_u32(reply, kReceiveAt) == 0 || read_u32(reply, kTransmitAt) == 0)
        return std::string("the time server gave no time");
    const std::int64_t t2 = ntp_to_unix_us(read_u64(reply, kReceiveAt));
    const std::int64_t t3 = ntp_to_unix_us(read_u64(reply, kTransmitAt));
    // Time spent inside the server is taken out. With t1 = 0, t2 = 5300, t3 = 5400 and t4 = 700
    // the delay is 700 - 100 = 600 and the offset (5300 + 4700) / 2 = 5000, positive because the
    // server is ahead.
    const std::int64_t delay = (t4_us - t1_us) - (t3 - t2);
    if (delay < kMinDelayUs || delay > kMaxDelayUs)
        return std::string("the answer took too long to be useful");
    return SntpFigures{((t2 - t1_us) + (t3 - t4_us)) / 2, std::max<std::int64_t>(delay, 0), stratum};
}

std::string_view sntp_server_name(std::string_view server) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!server.empty() && blank(server.front())) server.remove_prefix(1);
    while (!server.empty() && blank(server.back())) server.remove_suffix(1);
    return server;
}

std::string sntp_no_answer_text(std::string_view server) {
    return std::string(server) + " did not answer in time";
}

std::string sntp_address_text(std::string_view server) {
    const bool bracketed = server.find(']') != std::string_view::npos;
    // One colon means the name carries its own port, as in host:4123; a plain host becomes
    // host:123.
    const bool one_colon = std::count(server.begin(), server.end(), ':') == 1 && !server.starts_with('[');
    if (bracketed || one_colon) return std::string(server);
    return std::string(server) + ":123";
}

std::variant<TimeSample, std::string> sntp_query(DatagramTransport& transport, std::string_view server_text,
                                                 std::chrono::milliseconds timeout,
                                                 const SntpClocks& clocks) {
    const std::string server(sntp_server_name(server_text));
    if (server.empty()) return std::string("no time server named");

    auto opened = transport.open(sntp_address_text(server), timeout);
    if (const auto* failure = std::get_if<TransportFailure>(&opened))
        return open_failure_text(*failure, server);
    const std::string address = std::get<std::string>(std::move(opened));

    // Stamped after the open, so the name lookup does not count as delay.
    const std::int64_t t1 = clocks.system_us();
    const SntpPacket request = build_sntp_request(t1);
    if (auto error = transport.send(request)) return "could not send to " + server + ": " + *error;

    const auto start = clocks.monotonic();
    while (true) {
        const auto answer = transport.receive(kSntpMaxAnswer);
        if (!answer) return sntp_no_answer_text(server);
        const std::int64_t t4 = clocks.system_us();
        auto checked = check_sntp_reply(*answer, request, t1, t4);
        if (const auto* figures = std::get_if<SntpFigures>(&checked))
            return TimeSample{figures->offset_us, figures->delay_us, figures->stratum, address};
        std::string error = std::get<std::string>(std::move(checked));
        // A rejected answer may be a stray one, so listening goes on until the timeout, counted
        // from the send, has passed; the last reason is returned.
        if (clocks.monotonic() - start >= timeout || ends_exchange(error)) return error;
    }
}

}  // namespace wyr::wire
