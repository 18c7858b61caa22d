/*
 * Exercises the SNTP client from stamp conversion up to a whole query without a network or a real
 * clock. Server packets are built from a Reply and the request bytes, first handed straight to
 * check_sntp_reply and later served by ScriptedTransport to sntp_query. The transport keeps the
 * bytes given to send and echoes part of them in receive, so a query must open, send and then
 * receive. Its monotonic clock moves by scripted amounts, which makes timeouts instant and
 * repeatable.
 */
#include "wyr/wire/sntp.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace wyr::wire::sntp_tests {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// The 70 years from 1900 to 1970 hold 17 leap days, so this is 25,567 days of 86,400 seconds.
constexpr std::uint64_t kSeconds1900To1970 = 2'208'988'800ULL;

// The NTP stamp that reads back as exactly `unix_us` (the fraction rounded up, so the
// conversion's rounding down lands on the same microsecond).
std::uint64_t exact_stamp(std::int64_t unix_us) {
    const std::uint64_t seconds = static_cast<std::uint64_t>(unix_us / 1'000'000) + kSeconds1900To1970;
    const std::uint64_t part = static_cast<std::uint64_t>(unix_us % 1'000'000);
    // For 1 µs this gives 4295, which reads back as 1; rounding down would give 4294, which reads
    // back as 0. The shifted part stays below 2^52, so it fits in 64 bits.
    const std::uint64_t fraction = ((part << 32) + 999'999) / 1'000'000;
    // The shift drops the seconds bits above 32, so times from era 1 on wrap as they do on the
    // wire.
    return (seconds << 32) | fraction;
}

void put_stamp(Bytes& packet, std::size_t at, std::uint64_t stamp) {
    // Big-endian: the shift runs from 56 for the first byte down to 0 for the eighth.
    for (std::size_t i = 0; i < 8; ++i) packet[at + i] = static_cast<std::uint8_t>(stamp >> (56 - 8 * i));
}

// The defaults describe a well-formed answer, so a case sets just the fields that should differ.
// Times are Unix microseconds, and -2,208,988,800,000,000 turns into the zero stamp.
struct Reply {
    std::uint8_t first_byte = 0x24;  // leap 0, version 4, mode 4
    std::uint8_t stratum = 2;
    std::int64_t t2_us = 0;
    std::int64_t t3_us = 0;
    bool echo_request = true;
    std::size_t size = 48;
};

// A server's answer to `request`: its originate field echoes the request's transmit stamp.
Bytes answer(const Reply& r, std::span<const std::uint8_t> request) {
    // Built with at least 48 bytes so the stamps can be written even for a 47-byte case; the
    // resize at the end cuts it to the wanted size.
    Bytes packet(std::max<std::size_t>(r.size, 48), 0);
    packet[0] = r.first_byte;
    packet[1] = r.stratum;
    // Without the echo the originate field stays zero, which differs from the request's stamp in
    // these tests.
    if (r.echo_request) std::copy(request.begin() + 40, request.begin() + 48, packet.begin() + 24);
    put_stamp(packet, 32, exact_stamp(r.t2_us));
    put_stamp(packet, 40, exact_stamp(r.t3_us));
    packet.resize(r.size);
    return packet;
}

TEST(SntpTimestamps, ConvertBetweenNtpAndUnixTimeAcrossTheEras) {
    // 1970 itself, a time with a fraction, and the first second of era 1 (7 Feb 2036 06:28:16).
    EXPECT_EQ(ntp_to_unix_us(kSeconds1900To1970 << 32), 0);
    EXPECT_EQ(ntp_to_unix_us(exact_stamp(1'700'000'000'123'456)), 1'700'000'000'123'456);
    // A stamp carries no era, and zero seconds is taken as era 1: 2^32 - 2,208,988,800 =
    // 2,085,978,496 seconds after 1970.
    EXPECT_EQ(ntp_to_unix_us(0), 2'085'978'496'000'000);
    EXPECT_EQ(ntp_to_unix_us(0x80000000ULL), 2'085'978'496'500'000);
    // Back: seconds modulo 2^32, the fraction rounded down.
    EXPECT_EQ(unix_us_to_ntp(2'085'978'496'000'000), 0u);
    EXPECT_EQ(unix_us_to_ntp(500'000), (kSeconds1900To1970 << 32) | 0x80000000ULL);
    EXPECT_EQ(unix_us_to_ntp(1) & 0xFFFFFFFFULL, 4294u);
}

TEST(SntpRequest, IsAVersion4ClientPacketCarryingItsSendTime) {
    const SntpPacket request = build_sntp_request(1'700'000'000'500'000);
    // 0x23 is leap 0, version 4, mode 3 (client); the bytes from there up to the send time must be
    // zero.
    EXPECT_EQ(request[0], 0x23);
    for (std::size_t i = 1; i < 40; ++i) EXPECT_EQ(request[i], 0) << "byte " << i;
    Bytes stamp(8);
    put_stamp(stamp, 0, unix_us_to_ntp(1'700'000'000'500'000));
    EXPECT_TRUE(std::equal(stamp.begin(), stamp.end(), request.begin() + 40));
}

struct ReplyCase {
    const char* name;
    Reply reply;
    std::int64_t t1_us, t4_us;
    // Valid: the figures; else the error text.
    std::int64_t offset_us, delay_us;
    std::string error;
};

TEST(SntpReply, IsCheckedInOrderAndGivesOffsetAndDelay) {
    // Offset is ((t2 - t1) + (t3 - t4)) / 2 and delay is (t4 - t1) - (t3 - t2): the worked example
    // gives (1000 + 900) / 2 = 950 and 101 - 1 = 100. A delay of 5 s is still accepted and one of
    // -10 ms becomes 0, but one microsecond beyond either is refused. The zero receive stamp must
    // be caught before this arithmetic, as it would read as 2036 and be reported as a long delay.
    const ReplyCase cases[] = {
        {"the worked example", {.t2_us = 2000, .t3_us = 2001}, 1000, 1101, 950, 100, ""},
        {"broadcast mode", {.first_byte = 0x25, .t2_us = 2000, .t3_us = 2001}, 1000, 1101, 950, 100, ""},
        {"PC ahead: negative offset", {.t2_us = 10'000, .t3_us = 10'000}, 50'000, 50'020, -40'010, 20, ""},
        {"47 bytes",
         {.t2_us = 2000, .t3_us = 2001, .size = 47},
         1000,
         1101,
         0,
         0,
         "the time server's answer was too short"},
        {"client mode",
         {.first_byte = 0x23, .t2_us = 2000, .t3_us = 2001},
         1000,
         1101,
         0,
         0,
         "that was not a time server's answer"},
        {"kiss-of-death",
         {.stratum = 0, .t2_us = 2000, .t3_us = 2001},
         1000,
         1101,
         0,
         0,
         "the time server asked us to slow down (kiss-of-death)"},
        {"leap indicator 3",
         {.first_byte = 0xE4, .t2_us = 2000, .t3_us = 2001},
         1000,
         1101,
         0,
         0,
         "the time server is not itself in time"},
        {"stratum 16",
         {.stratum = 16, .t2_us = 2000, .t3_us = 2001},
         1000,
         1101,
         0,
         0,
         "the time server is not itself in time"},
        {"foreign originate",
         {.t2_us = 2000, .t3_us = 2001, .echo_request = false},
         1000,
         1101,
         0,
         0,
         "the answer did not match the request"},
        {"no receive time",
         {.t2_us = -2'208'988'800'000'000, .t3_us = 2001},
         1000,
         1101,
         0,
         0,
         "the time server gave no time"},
        {"delay 5 s exactly", {.t2_us = 2000, .t3_us = 2000}, 0, 5'000'000, -2'498'000, 5'000'000, ""},
        {"delay one µs over 5 s",
         {.t2_us = 2000, .t3_us = 2000},
         0,
         5'000'001,
         0,
         0,
         "the answer took too long to be useful"},
        {"delay -10 ms is given as 0", {.t2_us = 0, .t3_us = 10'000}, 0, 0, 5000, 0, ""},
        {"delay -10.001 ms",
         {.t2_us = 0, .t3_us = 10'001},
         0,
         0,
         0,
         0,
         "the answer took too long to be useful"},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The request is built from the same t1 that the check receives, since the reply is
        // matched by echoing that stamp.
        const SntpPacket request = build_sntp_request(c.t1_us);
        const auto result = check_sntp_reply(answer(c.reply, request), request, c.t1_us, c.t4_us);
        if (c.error.empty()) {
            ASSERT_TRUE(std::holds_alternative<SntpFigures>(result)) << std::get<std::string>(result);
            const auto& figures = std::get<SntpFigures>(result);
            EXPECT_EQ(figures.offset_us, c.offset_us);
            EXPECT_EQ(figures.delay_us, c.delay_us);
            EXPECT_EQ(figures.stratum, c.reply.stratum);
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(result));
            EXPECT_EQ(std::get<std::string>(result), c.error);
        }
    }
}

TEST(SntpServerName, GetsPort123UnlessItNamesOne) {
    // A port already given is kept, also behind a bracketed IPv6 address; otherwise 123, the NTP
    // port, is appended.
    EXPECT_EQ(sntp_address_text("192.0.2.10:1234"), "192.0.2.10:1234");
    EXPECT_EQ(sntp_address_text("192.0.2.10"), "192.0.2.10:123");
    EXPECT_EQ(sntp_address_text("time.example.org"), "time.example.org:123");
    EXPECT_EQ(sntp_address_text("[2001:db8::1]:123"), "[2001:db8::1]:123");
    EXPECT_EQ(sntp_no_answer_text("time.example.org"), "time.example.org did not answer in time");
}

// The wire of one exchange, scripted: how opening goes, then one step per receive (an answer
// made from the request that was sent, or silence), each after `takes` on the monotonic clock.
class ScriptedTransport : public DatagramTransport {
public:
    struct Step {
        std::optional<Reply> reply;  // none: the receive times out
        std::chrono::milliseconds takes = 0ms;
    };

    // A string means success and is the address that ends up in the sample; a TransportFailure
    // makes open fail.
    std::variant<std::string, TransportFailure> open_result = std::string("192.0.2.10");
    std::optional<std::string> send_error;
    std::deque<Step> steps;
    std::string opened_with;
    std::size_t receives = 0;
    std::chrono::steady_clock::time_point now{};

    std::variant<std::string, TransportFailure> open(std::string_view address_text,
                                                     std::chrono::milliseconds) override {
        opened_with = address_text;
        return open_result;
    }
    std::optional<std::string> send(std::span<const std::uint8_t> bytes) override {
        sent.assign(bytes.begin(), bytes.end());
        return send_error;
    }
    std::optional<Bytes> receive(std::size_t capacity) override {
        // Counted before the empty check, so a call that meets silence counts too.
        ++receives;
        // An exhausted script times out without moving the clock, so a query that kept receiving
        // until its deadline would never reach it; it has to stop at a timed-out receive.
        if (steps.empty()) return std::nullopt;
        // Copied, because pop_front would leave a reference dangling.
        const Step step = steps.front();
        steps.pop_front();
        now += step.takes;
        if (!step.reply) return std::nullopt;
        // Needs an earlier send: echoing copies bytes 40 to 47 of the stored request.
        Bytes bytes = answer(*step.reply, sent);
        if (bytes.size() > capacity) bytes.resize(capacity);
        return bytes;
    }

    SntpClocks clocks() {
        // The first clock is a fixed system time in microseconds, the second reads now at call
        // time. The lambda holds this, so the transport must outlive the clocks.
        return {[] { return std::int64_t{1000}; }, [this] { return now; }};
    }

private:
    Bytes sent;
};

// T1 = T4 = 1000 µs (the scripted system clock stands still): offset 1000 µs, delay 0.
constexpr Reply kGood{.t2_us = 2000, .t3_us = 2000};

TEST(SntpQuery, AnswersTheSampleWithTheAddressThatAnswered) {
    ScriptedTransport wire;
    wire.steps = {{kGood}};
    // The blanks around the name are trimmed before the port is added; the sample's address is the
    // one open returned, without the port.
    const auto result = sntp_query(wire, " 192.0.2.10 ", 2s, wire.clocks());
    ASSERT_TRUE(std::holds_alternative<TimeSample>(result)) << std::get<std::string>(result);
    const auto& sample = std::get<TimeSample>(result);
    EXPECT_EQ(sample.offset_us, 1000);
    EXPECT_EQ(sample.delay_us, 0);
    EXPECT_EQ(sample.stratum, 2);
    EXPECT_EQ(sample.address, "192.0.2.10");
    EXPECT_EQ(wire.opened_with, "192.0.2.10:123");
}

TEST(SntpQuery, SkipsAnAnswerToAnotherRequestAndTakesTheRightOneAfterIt) {
    ScriptedTransport wire;
    // If the mismatched answer were taken, the offset would be 9,000,000 - 1,000 = 8,999,000 µs.
    wire.steps = {{Reply{.t2_us = 9'000'000, .t3_us = 9'000'000, .echo_request = false}}, {kGood}};
    const auto result = sntp_query(wire, "192.0.2.10", 2s, wire.clocks());
    ASSERT_TRUE(std::holds_alternative<TimeSample>(result));
    EXPECT_EQ(std::get<TimeSample>(result).offset_us, 1000);
}

struct EndingCase {
    const char* name;
    std::vector<ScriptedTransport::Step> steps;
    std::string error;
    std::size_t receives;
};

TEST(SntpQuery, EndsAtOnceOnlyWhenTheServerWillNotGiveABetterAnswer) {
    const Reply short_reply{.t2_us = 2000, .t3_us = 2000, .size = 47};
    // Kiss-of-death and a server out of time end the query after one receive, leaving the good
    // answer unread. Short answers are retried: after two the clock is at 1.8 s, after three at
    // 2.7 s, past the 2 s limit, and the short answer is reported. Silence ends the query sooner,
    // and its message replaces the earlier problem.
    const EndingCase cases[] = {
        {"kiss-of-death, with a good answer behind it",
         {{Reply{.stratum = 0}}, {kGood}},
         "the time server asked us to slow down (kiss-of-death)",
         1},
        {"leap indicator 3",
         {{Reply{.first_byte = 0xE4}}, {kGood}},
         "the time server is not itself in time",
         1},
        {"47 bytes again and again until the timeout has passed",
         {{short_reply, 900ms}, {short_reply, 900ms}, {short_reply, 900ms}, {kGood}},
         "the time server's answer was too short",
         3},
        {"47 bytes, then silence", {{short_reply, 100ms}}, "192.0.2.10 did not answer in time", 2},
        {"silence", {}, "192.0.2.10 did not answer in time", 1},
    };
    for (const EndingCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTransport wire;
        wire.steps.assign(c.steps.begin(), c.steps.end());
        const auto result = sntp_query(wire, "192.0.2.10", 2s, wire.clocks());
        ASSERT_TRUE(std::holds_alternative<std::string>(result));
        EXPECT_EQ(std::get<std::string>(result), c.error);
        EXPECT_EQ(wire.receives, c.receives);
    }
}

TEST(SntpQuery, NamesWhereTheExchangeFailedBeforeAnyAnswer) {
    using Stage = TransportFailure::Stage;
    struct Case {
        std::variant<std::string, TransportFailure> open;
        std::optional<std::string> send_error;
        std::string error;
    };
    // Messages use the name without the port. A failed lookup gives a hint instead of the system's
    // text, whereas open, connect and send failures append it. The last case opens successfully
    // and fails in send.
    const Case cases[] = {
        {TransportFailure{Stage::resolve, "Host not found"},
         {},
         "could not find time.example.org (no internet?)"},
        {TransportFailure{Stage::no_address, ""}, {}, "could not find time.example.org"},
        {TransportFailure{Stage::open, "Too many open files"},
         {},
         "could not open a network port: Too many open files"},
        {TransportFailure{Stage::connect, "Network is unreachable"},
         {},
         "could not reach time.example.org: Network is unreachable"},
        {std::string("192.0.2.10"), std::string("Message too long"),
         "could not send to time.example.org: Message too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        ScriptedTransport wire;
        wire.open_result = c.open;
        wire.send_error = c.send_error;
        const auto result = sntp_query(wire, "time.example.org", 2s, wire.clocks());
        ASSERT_TRUE(std::holds_alternative<std::string>(result));
        EXPECT_EQ(std::get<std::string>(result), c.error);
    }
    ScriptedTransport wire;
    // A blank name is refused before the transport is opened, so opened_with stays empty.
    const auto blank = sntp_query(wire, "  ", 2s, wire.clocks());
    EXPECT_EQ(std::get<std::string>(blank), "no time server named");
    EXPECT_TRUE(wire.opened_with.empty());
}

}  // namespace
}  // namespace wyr::wire::sntp_tests
