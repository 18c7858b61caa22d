#include "wsjtx_output.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "receive_subsystem.hpp"
#include "receive_test_support.hpp"
#include "thread_counts.hpp"
#include "wyr/wire/wsjtx_protocol.hpp"

namespace wyr {
namespace {

using namespace std::chrono_literals;
using testing::RecordingEvents;

// Another program on this machine: a UDP socket on a loopback address that reads what we send
// and answers from there.
class Peer {
public:
    explicit Peer(const char* address = "127.0.0.1") : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &local.sin_addr);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        socklen_t size = sizeof local;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size);
        port_ = ntohs(local.sin_port);
        timeval tv{0, 300'000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~Peer() { ::close(fd_); }

    std::string target() const { return "127.0.0.1:" + std::to_string(port_); }
    std::uint16_t port() const { return port_; }

    struct Received {
        wire::WsjtxBytes bytes;
        std::uint16_t from_port = 0;
    };
    std::optional<Received> next() {
        Received r;
        r.bytes.resize(4096);
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const ssize_t got =
            ::recvfrom(fd_, r.bytes.data(), r.bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
        if (got < 0) return std::nullopt;
        r.bytes.resize(static_cast<std::size_t>(got));
        r.from_port = ntohs(from.sin_port);
        return r;
    }
    // Everything that arrives until the line falls quiet.
    std::vector<Received> drain() {
        std::vector<Received> all;
        while (auto r = next()) all.push_back(std::move(*r));
        return all;
    }
    void send_to_port(std::uint16_t port, const wire::WsjtxBytes& bytes) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

private:
    int fd_;
    std::uint16_t port_ = 0;
};

wire::WsjtxMessage parsed(const Peer::Received& r) {
    auto message = wire::parse_wsjtx_message(r.bytes);
    EXPECT_TRUE(message);
    return message.value_or(wire::WsjtxMessage{});
}

DecoderOpts opts_to(const Peer& peer) {
    DecoderOpts opts = default_decoder_opts();
    opts.udp = true;
    opts.udp_host = "127.0.0.1";
    opts.udp_port = peer.port();
    opts.udp_id = "WYR";
    return opts;
}

std::size_t own_threads() {
    return static_cast<std::size_t>(wyr::testing::listed_threads());
}

TEST(WsjtxStatusDatagram, FillsEachFieldFromTheOptionsAndTheTransmitState) {
    struct Case {
        const char* what;
        double dial_khz;
        bool ft4;
        std::uint32_t df;
        std::uint64_t dial_hz;
        const char* mode;
        std::uint32_t rx_df;
        std::uint32_t period;
    };
    const Case cases[] = {
        {"FT8, df 0 stands for 1500", 14074.0, false, 0, 14'074'000, "FT8", 1500, 15},
        {"FT4 with its own df", 7074.5, true, 1200, 7'074'500, "FT4", 1200, 7},
        {"a negative dial", -5.0, false, 1, 0, "FT8", 1, 15},
        {"a dial too large", 1e30, false, 1, UINT64_MAX, "FT8", 1, 15},
    };
    for (const Case& c : cases) {
        DecoderOpts opts = default_decoder_opts();
        opts.udp_id = "WYR";
        opts.dial_khz = c.dial_khz;
        opts.ft4 = c.ft4;
        opts.my_call = "  g4xyz ";
        opts.grid = " IO91 ";
        const UdpTx tx{"K1ABC", "FN42", "-10", true, false, "K1ABC G4XYZ -10", c.df};
        const auto message = wire::parse_wsjtx_message(status_datagram(opts, tx, true));
        ASSERT_TRUE(message) << c.what;
        EXPECT_EQ(message->id, "WYR");
        const auto& s = std::get<wire::WsjtxStatus>(message->body);
        EXPECT_EQ(s.dial_hz, c.dial_hz) << c.what;
        EXPECT_EQ(s.mode, c.mode) << c.what;
        EXPECT_EQ(s.tx_mode, c.mode) << c.what;
        EXPECT_EQ(s.rx_df, c.rx_df) << c.what;
        EXPECT_EQ(s.tx_df, c.rx_df) << c.what;
        EXPECT_EQ(s.tr_period, c.period) << c.what;
        EXPECT_EQ(s.de_call, "g4xyz");  // trimmed, case kept
        EXPECT_EQ(s.de_grid, "IO91");
        EXPECT_EQ(s.dx_call, "K1ABC");
        EXPECT_EQ(s.dx_grid, "FN42");
        EXPECT_EQ(s.report, "-10");
        EXPECT_TRUE(s.tx_enabled);
        EXPECT_FALSE(s.transmitting);
        EXPECT_TRUE(s.decoding);
        EXPECT_EQ(s.tx_message, "K1ABC G4XYZ -10");
    }
}

TEST(WsjtxDecodeDatagram, SaysTheSlotsSecondOfTheDayAndWhetherItWasGuessed) {
    DecoderOpts opts = default_decoder_opts();
    DecodeEvent event;
    event.slot_ms = 1'700'000'115'000;  // 22:15:15 UTC
    event.snr = -17;
    event.dt = 0.3;
    event.freq = 1234.0;
    event.message = "CQ K1ABC FN42";
    event.method = "osd";
    opts.ft4 = true;
    auto message = wire::parse_wsjtx_message(decode_datagram(opts, event));
    ASSERT_TRUE(message);
    const auto& d = std::get<wire::WsjtxDecode>(message->body);
    EXPECT_EQ(d.time_ms, (22u * 3600 + 15 * 60 + 15) * 1000);
    EXPECT_EQ(d.snr, -17);
    EXPECT_DOUBLE_EQ(d.dt, 0.3);
    EXPECT_EQ(d.df, 1234u);
    EXPECT_EQ(d.mode, "+");
    EXPECT_TRUE(d.low_confidence);

    event.method = "bp";
    event.freq = -3.0;
    opts.ft4 = false;
    message = wire::parse_wsjtx_message(decode_datagram(opts, event));
    EXPECT_FALSE(std::get<wire::WsjtxDecode>(message->body).low_confidence);
    EXPECT_EQ(std::get<wire::WsjtxDecode>(message->body).df, 0u);
    EXPECT_EQ(std::get<wire::WsjtxDecode>(message->body).mode, "~");
}

TEST(WsjtxOutput, ASlotSendsHeartbeatStatusDecodesAndStatusFromOneSocket) {
    RecordingEvents events;
    Peer peer;
    UdpWsjtxOutput output(events);
    DecoderOpts opts = opts_to(peer);
    output.options_changed(opts);

    // Without reception each Status comes from a socket of its own.
    output.send_status(opts, UdpTx{"K1ABC", "", "", false, false, "", 0});
    output.send_status(opts, UdpTx{"K1ABC", "", "", false, false, "", 0});
    auto before = peer.drain();
    ASSERT_EQ(before.size(), 2u);
    EXPECT_NE(before[0].from_port, before[1].from_port);
    EXPECT_EQ(output.engine_socket(), nullptr);

    DecodeEvent event;
    event.message = "CQ K1ABC FN42";
    event.method = "bp";
    output.slot_started(opts);
    output.decode(opts, event);
    output.slot_finished(opts);
    output.send_status(opts, UdpTx{"W9XYZ", "", "", false, false, "", 0});
    const auto slot = peer.drain();
    ASSERT_EQ(slot.size(), 5u);
    const std::uint16_t engine_port = output.engine_socket()->port();
    for (const auto& r : slot) EXPECT_EQ(r.from_port, engine_port);
    EXPECT_TRUE(std::holds_alternative<wire::WsjtxMessage::Heartbeat>(parsed(slot[0]).body));
    EXPECT_EQ(std::get<wire::WsjtxMessage::Heartbeat>(parsed(slot[0]).body).version, "1.3.10");
    EXPECT_TRUE(std::get<wire::WsjtxStatus>(parsed(slot[1]).body).decoding);
    EXPECT_EQ(std::get<wire::WsjtxStatus>(parsed(slot[1]).body).dx_call, "K1ABC");
    EXPECT_EQ(std::get<wire::WsjtxDecode>(parsed(slot[2]).body).message, "CQ K1ABC FN42");
    EXPECT_FALSE(std::get<wire::WsjtxStatus>(parsed(slot[3]).body).decoding);
    EXPECT_EQ(std::get<wire::WsjtxStatus>(parsed(slot[4]).body).dx_call, "W9XYZ");

    // With udp off the next slot sends nothing and lets the socket go.
    opts.udp = false;
    output.slot_started(opts);
    output.decode(opts, event);
    output.slot_finished(opts);
    EXPECT_TRUE(peer.drain().empty());
    EXPECT_EQ(output.engine_socket(), nullptr);
}

TEST(WsjtxOutput, RelaysRepliesOnlyFromTheAddressesItSendsTo) {
    RecordingEvents events;
    Peer peer;
    Peer stranger("127.0.0.2");
    UdpWsjtxOutput output(events);
    const DecoderOpts opts = opts_to(peer);
    output.options_changed(opts);
    output.slot_started(opts);
    output.slot_finished(opts);
    peer.drain();
    const std::uint16_t port = output.engine_socket()->port();

    const wire::WsjtxReplyBody reply{45'000'000, -15, -0.4, 1450, "~", "CQ W9XYZ EN52"};
    stranger.send_to_port(port, wire::encode_reply("WYR", reply));
    stranger.send_to_port(port, wire::encode_halt_tx("WYR", false));
    // Other programs' traffic is ignored too.
    peer.send_to_port(port, wire::encode_heartbeat("Logger", "1", "2"));
    peer.send_to_port(port, wire::encode_status("Logger", {}));
    peer.send_to_port(port, wire::encode_reply("WYR", reply));
    const nlohmann::json expected = {{"message", "CQ W9XYZ EN52"},
                                     {"df", 1450},
                                     {"snr", -15},
                                     {"dt", -0.4},
                                     {"ms_since_midnight", 45'000'000}};
    ASSERT_TRUE(events.wait_for_event("udp-reply", expected, 2s));
    peer.send_to_port(port, wire::encode_halt_tx("WYR", false));
    ASSERT_TRUE(events.wait_for_event("udp-halt", nullptr, 2s));
    std::this_thread::sleep_for(200ms);
    // One reply and one halt, both from the peer.
    EXPECT_EQ(events.events().size(), 2u);
}

TEST(WsjtxOutput, TheListenerEndsOnceReceptionLetsTheSocketGo) {
    RecordingEvents events;
    Peer peer;
    UdpWsjtxOutput output(events);
    const DecoderOpts opts = opts_to(peer);
    const auto threads = static_cast<std::size_t>(wyr::testing::threads_after_a_first_thread());
    for (int slot = 0; slot < 3; ++slot) {
        output.slot_started(opts);
        output.slot_finished(opts);
    }
    EXPECT_EQ(own_threads(), threads + 1);  // one listener for every slot
    output.release();
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (own_threads() > threads && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(own_threads(), threads);
}

TEST(WsjtxOutput, ForwardsLoggedContactsToTheLoggerAndTheTargets) {
    RecordingEvents events;
    Peer peer;
    Peer second;
    Peer logger;
    UdpWsjtxOutput output(events);
    LoggedQso qso;
    qso.call = "K1ABC";
    qso.grid = "FN42";
    qso.dial_hz = 14'074'000;
    qso.mode = "FT8";
    qso.rst_sent = "-10";
    qso.rst_rcvd = "-12";
    qso.my_call = "G4XYZ";
    qso.my_grid = "IO91";
    qso.time_on_ms = 1'700'000'040'000;
    qso.time_off_ms = 1'700'000'100'000;
    qso.adif = "<call:5>K1ABC <eor>";

    DecoderOpts opts = opts_to(peer);
    opts.udp = false;
    EXPECT_FALSE(output.send_qso_logged(opts, qso));  // neither on: nothing to do

    opts.hrd = true;
    opts.hrd_port = logger.port();
    opts.hrd_host = " ";  // blank: this machine
    EXPECT_TRUE(output.send_qso_logged(opts, qso));
    auto bare = logger.drain();
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(std::string(bare[0].bytes.begin(), bare[0].bytes.end()), "<call:5>K1ABC <eor>");
    EXPECT_TRUE(peer.drain().empty());

    opts.udp = true;
    opts.udp2 = true;
    opts.udp2_host = "   ";  // blank: no second target
    opts.udp2_port = second.port();
    EXPECT_TRUE(output.send_qso_logged(opts, qso));
    EXPECT_EQ(logger.drain().size(), 1u);
    const auto sent = peer.drain();
    ASSERT_EQ(sent.size(), 2u);
    const auto logged = std::get<wire::WsjtxQsoLogged>(parsed(sent[0]).body);
    EXPECT_EQ(logged.call, "K1ABC");
    EXPECT_EQ(logged.time_on_ms, 1'700'000'040'000);
    EXPECT_EQ(logged.time_off_ms, 1'700'000'100'000);
    EXPECT_EQ(logged.dial_hz, 14'074'000u);
    EXPECT_EQ(logged.my_grid, "IO91");
    EXPECT_EQ(std::get<wire::WsjtxMessage::LoggedAdif>(parsed(sent[1]).body).adif,
              std::string(wire::kWsjtxAdifHeader) + "<call:5>K1ABC <eor>");
    EXPECT_TRUE(second.drain().empty());

    // A target that does not resolve makes the answer false; the others still get theirs.
    opts.udp2_host = "no-such-host.invalid";
    EXPECT_FALSE(output.send_qso_logged(opts, qso));
    EXPECT_EQ(peer.drain().size(), 2u);

    EXPECT_EQ(adif_listener_target(default_decoder_opts()), "127.0.0.1:2333");
    DecoderOpts unset = default_decoder_opts();
    unset.hrd_host = "";
    unset.hrd_port = 0;
    EXPECT_EQ(adif_listener_target(unset), "127.0.0.1:2333");
}

TEST(WsjtxOutputSocket, BindsToLoopbackOnlyWhileEveryTargetIsOnThisMachine) {
    EXPECT_TRUE(all_loopback({"127.0.0.1:2237", "localhost:2238"}));
    EXPECT_FALSE(all_loopback({"127.0.0.1:2237", "10.0.0.5:2238"}));
    EXPECT_FALSE(all_loopback({"no-such-host.invalid:1"}));

    RecordingEvents events;
    Peer peer;
    UdpWsjtxOutput output(events);
    DecoderOpts opts = opts_to(peer);
    output.slot_started(opts);
    output.slot_finished(opts);
    const auto loopback = output.engine_socket();
    EXPECT_TRUE(loopback->loopback_only());
    // A target elsewhere needs a socket that can reach it.
    opts.udp2 = true;
    opts.udp2_host = "10.255.255.1";
    output.slot_started(opts);
    output.slot_finished(opts);
    EXPECT_NE(output.engine_socket(), loopback);
    EXPECT_FALSE(output.engine_socket()->loopback_only());
    peer.drain();
}

TEST(WsjtxCommands, ReadTheirRecordsWithEveryKeyRequired) {
    const nlohmann::json info = {
        {"dx_call", "K1ABC"},    {"dx_grid", "FN42"},     {"report", "-10"}, {"tx_enabled", true},
        {"transmitting", false}, {"tx_message", "hello"}, {"df", 1200},      {"extra", 1}};
    const UdpTx tx = read_udp_tx(Args("udp_status", {{"info", info}}));
    EXPECT_EQ(tx.dx_call, "K1ABC");
    EXPECT_EQ(tx.df, 1200u);
    EXPECT_TRUE(tx.tx_enabled);

    struct Refusal {
        const char* what;
        nlohmann::json info;
        const char* fault;
    };
    nlohmann::json missing = info;
    missing.erase("df");
    nlohmann::json mistyped = info;
    mistyped["tx_enabled"] = "yes";
    nlohmann::json negative = info;
    negative["df"] = -1;
    const Refusal refusals[] = {
        {"a missing key", missing, "missing field `df`"},
        {"a string for a boolean", mistyped, "expected a boolean"},
        {"a negative df", negative, "invalid value"},
        {"not an object", nlohmann::json::array(), "struct UdpTx"},
    };
    for (const Refusal& r : refusals) {
        try {
            read_udp_tx(Args("udp_status", {{"info", r.info}}));
            ADD_FAILURE() << r.what << " was read";
        } catch (const ArgumentError& e) {
            EXPECT_NE(std::string(e.what()).find(r.fault), std::string::npos) << r.what << ": " << e.what();
        }
    }
    try {
        read_logged_qso(Args("send_qso_logged", {{"qso", {{"call", "K1ABC"}}}}));
        ADD_FAILURE() << "a qso of one key was read";
    } catch (const ArgumentError& e) {
        EXPECT_NE(std::string(e.what()).find("missing field `grid`"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace wyr
