/*
 * Tests the UDP input at three depths: the slot logic fed with parsed datagrams on the test's own
 * thread, the address parser with real sockets, and the whole input talking to peer programs over
 * loopback or a multicast group. Results are read mostly from the recorded events, whose order is
 * part of what is checked. Where the input is running, a test waits for a number of events before
 * it looks at them.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "udp_input.hpp"
#include "udp_input_events.hpp"

namespace wyr {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Every event, in order, safe to fill from the receive thread.
class RecordedEvents : public EventSink {
public:
    void emit(const std::string& event, const nlohmann::json& payload) override {
        std::lock_guard lock(mutex_);
        events_.emplace_back(event, payload);
        changed_.notify_all();
    }
    // Waits at most 5 s for `count` events, then returns a copy of the whole list, which can be
    // longer or, after a timeout, shorter, so check its size. With 0 it returns at once with what
    // is recorded so far.
    std::vector<std::pair<std::string, nlohmann::json>> wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 5s, [&] { return events_.size() >= count; });
        return events_;
    }
    std::vector<std::string> names() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& [name, payload] : events_) out.push_back(name);
        return out;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, nlohmann::json>> events_;
};

// Datagrams laid out field by field from the WSJT-X message tables, as another program writes
// them: not through our encoder.
class PeerDatagram {
public:
    PeerDatagram(std::uint32_t type, std::string_view id) {
        u32(0xADBCCBDA);
        u32(2);
        u32(type);
        text(id);
    }
    PeerDatagram& u8(std::uint8_t v) { return raw({v}); }
    PeerDatagram& boolean(bool v) { return u8(v ? 1 : 0); }
    // Big-endian whatever the host's order: the magic number goes out as AD BC CB DA.
    PeerDatagram& u32(std::uint32_t v) {
        return raw({std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
    }
    PeerDatagram& u64(std::uint64_t v) { return u32(std::uint32_t(v >> 32)).u32(std::uint32_t(v)); }
    // Sends the bits of the double rather than converting its value: 0.25 becomes 3F D0 and six
    // zero bytes.
    PeerDatagram& f64(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        return u64(bits);
    }
    PeerDatagram& text(std::string_view t) {
        u32(static_cast<std::uint32_t>(t.size()));
        bytes.insert(bytes.end(), t.begin(), t.end());
        return *this;
    }
    // Julian day, ms since midnight, time spec UTC.
    PeerDatagram& utc(std::int64_t unix_ms) {
        u64(static_cast<std::uint64_t>(unix_ms / 86'400'000 + 2'440'588));
        u32(static_cast<std::uint32_t>(unix_ms % 86'400'000));
        return u8(1);
    }
    Bytes bytes;

private:
    PeerDatagram& raw(std::initializer_list<std::uint8_t> b) {
        bytes.insert(bytes.end(), b);
        return *this;
    }
};

Bytes heartbeat(std::string_view id) {
    return PeerDatagram(0, id).u32(3).text("2.7.0").text("abc").bytes;
}

// The signal report is fixed at -7 and travels as a signed 32-bit number, so the cast sends its
// two's complement, FF FF FF F9. The last two booleans are the low-confidence and off-air flags.
Bytes decode(std::string_view id, bool is_new, std::uint32_t time_ms, double dt, std::uint32_t df,
             std::string_view message, bool low_confidence = false) {
    return PeerDatagram(2, id).boolean(is_new).u32(time_ms).u32(static_cast<std::uint32_t>(-7)).f64(dt).u32(df).text("~")
        .text(message).boolean(low_confidence).boolean(false).bytes;
}

// Beyond the id, only the decoding flag varies. The 15 near the end is the T/R period and the last
// text the message being sent; the slot test looks for both in the event.
Bytes status(std::string_view id, bool decoding) {
    return PeerDatagram(1, id).u64(14'074'000).text("FT8").text("K1ABC").text("-10").text("FT8").boolean(true)
        .boolean(false).boolean(decoding).u32(1200).u32(1500).text("G4XYZ").text("IO91").text("FN42")
        .boolean(false).text("").boolean(false).u8(0).u32(20).u32(15).text("Default").text("K1ABC G4XYZ IO91").bytes;
}

// EXPECT marks the test failed without leaving it, so a datagram that does not parse goes on as a
// default message instead of an empty optional being read.
wire::WsjtxMessage parsed(const Bytes& datagram) {
    auto message = wire::parse_wsjtx_message(datagram);
    EXPECT_TRUE(message.has_value());
    return message.value_or(wire::WsjtxMessage{});
}

constexpr std::uint64_t kNoon = 1'766'145'600'000;  // 2025-12-19 12:00:00 UTC
constexpr std::uint32_t kNoonOfDay = 12 * 3'600'000;

TEST(UdpInputEvents, MakeSlotsOfDecodesWithOneTimeAndEndThemOnANewTimeOrANotDecodingStatus) {
    RecordedEvents events;
    UdpSlotState slots;
    const auto feed = [&](const Bytes& datagram) { slots.handle(events, parsed(datagram), kNoon + 20'000); };
    feed(heartbeat("JTDX"));
    feed(heartbeat("JTDX"));
    feed(decode("JTDX", true, kNoonOfDay, 0.25, 1234, "CQ K1ABC FN42"));
    feed(decode("JTDX", true, kNoonOfDay, -0.25, 800, "G4XYZ K1ABC -07", true));
    // Not new, so it makes no event and is left out of the slot's count of 2.
    feed(decode("JTDX", false, kNoonOfDay, 0.1, 900, "old one"));
    feed(decode("JTDX", true, kNoonOfDay + 15'000, 0.0, 900, "CQ DL1XYZ JO62"));
    // No longer decoding ends the open slot. The next decode has the same 12:00:15 as the one
    // before, yet opens a slot again, because the earlier one is already closed.
    feed(status("JTDX", false));
    feed(decode("JTDX", true, kNoonOfDay + 15'000, 0.0, 950, "CQ F5ABC JN18"));
    feed(PeerDatagram(12, "JTDX").text("<call:5>K1ABC<eor>").bytes);
    feed(PeerDatagram(3, "JTDX").bytes);
    feed(PeerDatagram(6, "JTDX").bytes);
    // After the Close this heartbeat makes no event: the expected list ends with the state event
    // of the Close itself.
    feed(heartbeat("JTDX"));
    const auto all = events.wait_for(0);
    std::vector<std::string> names;
    for (const auto& [name, payload] : all) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"udp-in-state", "slot", "slot-decoding", "decode", "decode", "slot-done",
                                               "slot", "slot-decoding", "decode", "slot-done", "udp-in-status", "slot",
                                               "slot-decoding", "decode", "udp-in-clear", "udp-in-state"}));
    EXPECT_EQ(all[0].second.at("message"), "JTDX connected");
    EXPECT_EQ(all[1].second, (nlohmann::json{{"slot", "251219_120000"}, {"slot_ms", kNoon}}));
    // Both offsets lie exactly halfway, and binary holds them exactly, so this pins rounding to
    // one decimal with halves away from zero: 0.25 to 0.3, -0.25 to -0.3.
    EXPECT_EQ(all[3].second.at("dt"), 0.3);
    EXPECT_EQ(all[3].second.at("freq"), 1234);
    EXPECT_EQ(all[3].second.at("method"), "bp");
    EXPECT_EQ(all[4].second.at("dt"), -0.3);
    EXPECT_EQ(all[4].second.at("method"), "osd");
    EXPECT_EQ(all[5].second, (nlohmann::json{{"slot", "251219_120000"}, {"slot_ms", kNoon}, {"count", 2}, {"elapsed_ms", 0}}));
    EXPECT_EQ(all[9].second.at("count"), 1);
    EXPECT_EQ(all[10].second.at("client"), "JTDX");
    EXPECT_EQ(all[10].second.at("tx_message"), "K1ABC G4XYZ IO91");
    EXPECT_EQ(all[10].second.at("tr_period"), 15);
    EXPECT_EQ(all[15].second.at("message"), "JTDX closed");
    EXPECT_TRUE(all[15].second.at("client").is_null());
}

TEST(UdpInputEvents, DatesADecodeAcrossMidnightBothWays) {
    constexpr std::uint64_t kMidnight = 1'766'188'800'000;  // 2025-12-20 00:00:00 UTC
    struct Case {
        std::uint64_t now;
        std::uint32_t time_of_day;
        std::uint64_t dated;
    };
    // Five seconds after midnight, 23:59:50 belongs to the day before; two seconds before
    // midnight, 00:00:10 belongs to the day after. In the last case the day before would lie ahead
    // of 1970, at -400 s, and the unsigned result has to be 0 rather than wrap.
    const std::vector<Case> cases = {
        {kMidnight + 5'000, 86'390'000, kMidnight - 10'000},
        {kMidnight - 2'000, 10'000, kMidnight + 10'000},
        {kNoon + 20'000, kNoonOfDay, kNoon},
        {1'000, 86'000'000, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(date_peer_decode(c.now, c.time_of_day), c.dated) << c.now;
}

TEST(UdpListenerAddress, ReadsTheAddressFormsItListensOn) {
    struct Case {
        std::string address;
        std::string error;  // empty: it opens
        std::string bound;
    };
    // Spaces around the address are dropped, and port 0 lets the system choose, so the opening
    // cases cannot clash with a port in use. Host names, a missing port, a port above 65535 and
    // IPv6 without brackets fail as syntax. The bracketed IPv6 group is well formed and is refused
    // for being multicast.
    const std::vector<Case> cases = {
        {" 127.0.0.1:0 ", "", "127.0.0.1"},
        {"0.0.0.0:0", "", "0.0.0.0"},
        {"localhost:2237", "bad address localhost:2237: invalid socket address syntax", ""},
        {"127.0.0.1", "bad address 127.0.0.1: invalid socket address syntax", ""},
        {"127.0.0.1:70000", "bad address 127.0.0.1:70000: invalid socket address syntax", ""},
        {"::1:2237", "bad address ::1:2237: invalid socket address syntax", ""},
        {"[ff02::1]:0", "IPv6 multicast is not supported; use an IPv4 group", ""},
    };
    for (const Case& c : cases) {
        const auto opened = open_udp_listener(c.address);
        // ASSERT leaves the test on a mismatch, so below error() is read only from a failure and
        // value() only from an open listener.
        ASSERT_EQ(opened.ok(), c.error.empty()) << c.address;
        if (!opened.ok()) {
            EXPECT_EQ(opened.error().text, c.error);
            continue;
        }
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        ::getsockname(opened.value()->fd, reinterpret_cast<sockaddr*>(&bound), &length);
        char text[INET_ADDRSTRLEN];
        EXPECT_EQ(std::string(::inet_ntop(AF_INET, &bound.sin_addr, text, sizeof text)), c.bound) << c.address;
    }
}

// A program on 127.0.0.1 that sends to the input and records what comes back.
struct PeerProgram {
    // The port stays 0 from the zeroed address, so the system picks a free one, which can be asked
    // for before anything is sent.
    PeerProgram() : fd(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any);
    }
    ~PeerProgram() { ::close(fd); }
    void send(const Bytes& datagram, std::uint16_t port) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // The next datagram and the port it came from, or nothing within 2 s.
    std::optional<std::pair<Bytes, std::uint16_t>> receive() const {
        // recvfrom would block for good if no answer came; poll turns that into nothing after 2 s.
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 2000) <= 0) return std::nullopt;
        Bytes buffer(65536);
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t got = ::recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        buffer.resize(static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        return std::pair{buffer, ntohs(from.sin_port)};
    }
    int fd;
};

// Has the system choose a port by binding a probe to port 0. The probe closes on return, after the
// number has been read, which leaves the port for the caller to bind.
std::uint16_t free_udp_port() {
    PeerProgram probe;
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(probe.fd, reinterpret_cast<sockaddr*>(&bound), &length);
    return ntohs(bound.sin_port);
}

TEST(UdpInput, ShowsAPeersDecodesAndAnswersItFromTheListeningPortInItsOwnFormat) {
    RecordedEvents events;
    UdpInput input(events, [] { return kNoon + 20'000; });
    // Before start, reply and halt both fail, with texts of their own; once listening, reply still
    // fails until a peer has been heard.
    EXPECT_EQ(input.reply({"x", 1, 0, 0, 0, false}).error().text, "Not listening: start the UDP input first");
    EXPECT_EQ(input.halt().error().text, "Not listening");
    const std::uint16_t port = free_udp_port();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(input.start(address).ok());
    EXPECT_EQ(input.reply({"x", 1, 0, 0, 0, false}).error().text, "No JTDX / WSJT-X / MSHV has sent anything yet");

    PeerProgram logger, decoder;
    // A wrong magic and a logger's Reply are not the peer.
    Bytes foreign = heartbeat("X");
    // Breaks the first byte of the magic number. Both stray datagrams go out ahead of the real
    // peer's, so had one been accepted, it would have shown up in the events before WSJT-X.
    foreign[0] = 0;
    logger.send(foreign, port);
    logger.send(PeerDatagram(4, "LOGGER").u32(1).u32(2).f64(0).u32(3).text("~").text("hi").boolean(false).u8(0).bytes, port);
    decoder.send(heartbeat("WSJT-X"), port);
    decoder.send(decode("WSJT-X", true, kNoonOfDay, 0.2, 1500, "CQ K1ABC FN42"), port);
    const auto seen = events.wait_for(5);
    ASSERT_GE(seen.size(), 5u);
    EXPECT_EQ(seen[0].second.at("message"), "Listening on " + address);
    EXPECT_EQ(seen[1].second.at("message"), "WSJT-X connected");
    EXPECT_EQ(seen[4].first, "decode");

    // The Reply is built from these arguments, not from the decode just received: the message
    // differs, and the expected mode is + where the decode had ~.
    ASSERT_TRUE(input.reply({"K1ABC G4XYZ IO91", 1500, -7, 0.2, kNoonOfDay, true}).ok());
    const auto reply = decoder.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->second, port);
    EXPECT_EQ(reply->first, PeerDatagram(4, "WSJT-X").u32(kNoonOfDay).u32(static_cast<std::uint32_t>(-7)).f64(0.2).u32(1500)
                                .text("+").text("K1ABC G4XYZ IO91").boolean(false).u8(0).bytes);
    // After its Close the peer is still the one answered.
    decoder.send(PeerDatagram(6, "WSJT-X").bytes, port);
    // The Close makes the sixth event; waiting for it ensures that halt runs after the Close was
    // handled.
    events.wait_for(6);
    ASSERT_TRUE(input.halt().ok());
    const auto halt = decoder.receive();
    ASSERT_TRUE(halt);
    EXPECT_EQ(halt->first, PeerDatagram(8, "WSJT-X").boolean(false).bytes);

    const auto before = std::chrono::steady_clock::now();
    input.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 400ms);
    // Not waiting here shows that Stopped is emitted before stop returns.
    EXPECT_EQ(events.wait_for(0).back().second.at("message"), "Stopped");
    EXPECT_EQ(input.halt().error().text, "Not listening");
}

TEST(UdpInput, StartingAgainListensAgainAndABadAddressLeavesItStopped) {
    RecordedEvents events;
    UdpInput input(events, [] { return kNoon; });
    const std::string address = "127.0.0.1:" + std::to_string(free_udp_port());
    ASSERT_TRUE(input.start(address).ok());
    ASSERT_TRUE(input.start(address).ok());
    // The failed start also ends the listening that was going on, as the halt below shows, but
    // adds no event of its own.
    EXPECT_EQ(input.start("localhost:1").error().text,
              "Could not listen on localhost:1: bad address localhost:1: invalid socket address syntax");
    EXPECT_EQ(events.names(), (std::vector<std::string>{"udp-in-state", "udp-in-state"}));
    EXPECT_EQ(input.halt().error().text, "Not listening");
    input.stop();
}

}  // namespace
}  // namespace wyr

namespace wyr {
namespace {

// Run in a network namespace whose loopback routes the multicast groups (see CMakeLists.txt).
TEST(UdpInputMulticast, JoinsTheGroupAndHearsWhatIsSentToIt) {
    // Only the presence of the variable counts, not its value; without it the test is skipped, not
    // failed.
    if (std::getenv("WYR_NET_NAMESPACE") == nullptr) GTEST_SKIP() << "needs its own network namespace";
    RecordedEvents events;
    UdpInput input(events, [] { return kNoon; });
    ASSERT_TRUE(input.start("224.0.0.1:2237").ok());
    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(2237);
    ::inet_pton(AF_INET, "224.0.0.1", &group.sin_addr);
    const Bytes datagram = heartbeat("MSHV");
    ::sendto(sender, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&group), sizeof group);
    const auto seen = events.wait_for(2);
    ::close(sender);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].second.at("message"), "MSHV connected");
    input.stop();
}

}  // namespace
}  // namespace wyr
