/*
 * Checks the UDP output that speaks the WSJT-X protocol to other programs: the content of its
 * datagrams, when they are sent, which answers are relayed as events, and how logged contacts are
 * forwarded. Peer plays the other program on a real loopback socket, and the received bytes are
 * parsed or inspected directly. An output gets its target from options_changed(), which opens or
 * closes its socket, so tests call that before they send to its port. Many expectations rest on
 * order and silence, which is why greetings are drained before the part under test begins.
 */
#include "wsjtx_output.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "engine.hpp"
#include "engine_test_opts.hpp"
#include "receive_subsystem.hpp"
#include "receive_test_support.hpp"
#include "test_support.hpp"
#include "thread_counts.hpp"
#include "wav_files.hpp"
#include "wyr/wire/wsjtx_protocol.hpp"

namespace wyr {
namespace {

using namespace std::chrono_literals;
using testing::RecordingEvents;

// Another program on this machine: a UDP socket on a loopback address that reads what we send
// and answers from there.
class Peer {
public:
    // Binds without naming a port, so the system picks a free one and tests do not collide;
    // getsockname then tells which. Another loopback address can be given to pose as a different
    // machine.
    explicit Peer(const char* address = "127.0.0.1") : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &local.sin_addr);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        socklen_t size = sizeof local;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size);
        port_ = ntohs(local.sin_port);
        // Receiving gives up after 300 ms. This is what ends next() and drain() when nothing more
        // comes.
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
    // Waits for one datagram and gives nothing if none arrives within the socket's timeout.
    std::optional<Received> next() {
        Received r;
        r.bytes.resize(4096);
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const ssize_t got =
            ::recvfrom(fd_, r.bytes.data(), r.bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
        if (got < 0) return std::nullopt;
        // Cut to the received length, because tests look at the last byte of a datagram.
        r.bytes.resize(static_cast<std::size_t>(got));
        r.from_port = ntohs(from.sin_port);
        return r;
    }
    // Everything that arrives until the line falls quiet.
    std::vector<Received> drain() {
        // Ends only after 300 ms without a datagram, so it must not be used on an output that
        // keeps beating faster than that; receive_until() serves there.
        std::vector<Received> all;
        while (auto r = next()) all.push_back(std::move(*r));
        return all;
    }
    // Sends from the bound socket, so the receiver sees this peer's own address and port as the
    // source, which decides whether an answer is accepted.
    void send_to_port(std::uint16_t port, const wire::WsjtxBytes& bytes) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

private:
    int fd_;
    // In host byte order; it is converted wherever it enters a socket address.
    std::uint16_t port_ = 0;
};

// A datagram that does not parse is recorded as a failure and replaced by an empty message,
// because a function that returns a value cannot use ASSERT.
wire::WsjtxMessage parsed(const Peer::Received& r) {
    auto message = wire::parse_wsjtx_message(r.bytes);
    EXPECT_TRUE(message);
    return message.value_or(wire::WsjtxMessage{});
}

// Options that switch the output on and aim it at `peer`. Answers must carry the id "WYR" to be
// relayed.
DecoderOpts opts_to(const Peer& peer) {
    DecoderOpts opts = testing::engine_test_opts();
    opts.udp = true;
    opts.udp_host = "127.0.0.1";
    opts.udp_port = peer.port();
    opts.udp_id = "WYR";
    return opts;
}

std::size_t own_thread_count() {
    return static_cast<std::size_t>(wyr::testing::listed_threads());
}

TEST(WsjtxStatusDatagram, FillsEachFieldFromTheOptionsAndTheTransmitState) {
    // The fields up to rig_hz are input, the rest is what the Status must say. A zero means "not
    // given": df 0 becomes 1500, rx_df 0 follows the transmit offset, and rig_hz 0 leaves the dial
    // to the options.
    struct Case {
        const char* what;
        double dial_khz;
        bool ft4;
        std::uint32_t df;
        std::uint32_t rx_df;
        std::uint64_t rig_hz;
        std::uint64_t dial_hz;
        const char* mode;
        std::uint32_t sent_rx_df;
        std::uint32_t sent_tx_df;
        std::uint32_t period;
    };
    // Dials are turned from kHz into whole Hz, so 7074.5 becomes 7'074'500, and values outside the
    // unsigned range are held at its ends. The FT4 period of 7.5 s is sent as 7, as the field
    // takes whole seconds.
    const Case cases[] = {
        {"FT8, df 0 stands for 1500", 14074.0, false, 0, 0, 0, 14'074'000, "FT8", 1500, 1500, 15},
        {"FT4 with its own df", 7074.5, true, 1200, 0, 0, 7'074'500, "FT4", 1200, 1200, 7},
        {"receiving elsewhere than sending", 14074.0, false, 1600, 1210, 0, 14'074'000, "FT8", 1210, 1600, 15},
        {"the radio's dial", 14074.0, false, 0, 900, 7'074'000, 7'074'000, "FT8", 900, 1500, 15},
        {"a negative dial", -5.0, false, 1, 0, 0, 0, "FT8", 1, 1, 15},
        {"a dial too large", 1e30, false, 1, 0, 0, UINT64_MAX, "FT8", 1, 1, 15},
    };
    for (const Case& c : cases) {
        DecoderOpts opts = default_decoder_opts();
        opts.udp_id = "WYR";
        opts.dial_khz = c.dial_khz;
        opts.ft4 = c.ft4;
        opts.my_call = "  g4xyz ";
        opts.grid = " IO91 ";
        // The two flags are transmit enabled and transmitting now. They differ here so that
        // swapping them would show.
        const UdpTx tx{"K1ABC", "FN42", "-10", true, false, "K1ABC G4XYZ -10", c.df, c.rx_df};
        const auto message = wire::parse_wsjtx_message(status_datagram(opts, tx, true, c.rig_hz));
        ASSERT_TRUE(message) << c.what;
        EXPECT_EQ(message->id, "WYR");
        const auto& s = std::get<wire::WsjtxStatus>(message->body);
        EXPECT_EQ(s.dial_hz, c.dial_hz) << c.what;
        EXPECT_EQ(s.mode, c.mode) << c.what;
        EXPECT_EQ(s.tx_mode, c.mode) << c.what;
        EXPECT_EQ(s.rx_df, c.sent_rx_df) << c.what;
        EXPECT_EQ(s.tx_df, c.sent_tx_df) << c.what;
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
    auto message = wire::parse_wsjtx_message(decode_datagram(opts, event, false));
    ASSERT_TRUE(message);
    const auto& d = std::get<wire::WsjtxDecode>(message->body);
    // Only the time within the day is sent: 79200 + 900 + 15 = 80115 s, in milliseconds.
    EXPECT_EQ(d.time_ms, (22u * 3600 + 15 * 60 + 15) * 1000);
    EXPECT_EQ(d.snr, -17);
    EXPECT_DOUBLE_EQ(d.dt, 0.3);
    EXPECT_EQ(d.df, 1234u);
    EXPECT_EQ(d.mode, "+");
    // The method decides this: "osd" marks the decode as a guess, "bp" below does not.
    EXPECT_TRUE(d.low_confidence);

    event.method = "bp";
    // The offset is sent unsigned, so a frequency below zero must come out as 0 and not wrap to a
    // huge number.
    event.freq = -3.0;
    opts.ft4 = false;
    message = wire::parse_wsjtx_message(decode_datagram(opts, event, false));
    EXPECT_FALSE(std::get<wire::WsjtxDecode>(message->body).low_confidence);
    EXPECT_EQ(std::get<wire::WsjtxDecode>(message->body).df, 0u);
    EXPECT_EQ(std::get<wire::WsjtxDecode>(message->body).mode, "~");
    // The last byte says off the air: a slot played from a recording.
    EXPECT_EQ(decode_datagram(opts, event, false).back(), 0);
    EXPECT_EQ(decode_datagram(opts, event, true).back(), 1);
}

// What arrives at `peer` until `done` holds for it; a long deadline, since only a fault reaches it.
std::vector<Peer::Received> receive_until(Peer& peer, const std::function<bool(const std::vector<Peer::Received>&)>& done,
                                          std::chrono::milliseconds limit = 20s) {
    std::vector<Peer::Received> all;
    // Each round waits in next() for at most 300 ms, so the loop neither spins nor runs far past
    // the limit. At the deadline it returns what it has, so callers must still check that their
    // condition was met.
    for (const auto until = std::chrono::steady_clock::now() + limit;
         !done(all) && std::chrono::steady_clock::now() < until;) {
        if (auto r = peer.next()) all.push_back(std::move(*r));
    }
    return all;
}

// The message type is a big-endian number in bytes 8 to 11, after the magic number and the schema,
// so 00 00 00 05 is type 5. A shorter datagram makes at() throw.
wire::WsjtxType type_of(const Peer::Received& r) {
    return static_cast<wire::WsjtxType>(std::uint32_t(r.bytes.at(8)) << 24 | std::uint32_t(r.bytes.at(9)) << 16 |
                                        std::uint32_t(r.bytes.at(10)) << 8 | r.bytes.at(11));
}

std::vector<wire::WsjtxType> types_of(const std::vector<Peer::Received>& received) {
    std::vector<wire::WsjtxType> types;
    for (const auto& r : received) types.push_back(type_of(r));
    return types;
}

std::size_t count_of(const std::vector<Peer::Received>& received, wire::WsjtxType type) {
    return static_cast<std::size_t>(std::count_if(received.begin(), received.end(),
                                                  [&](const Peer::Received& r) { return type_of(r) == type; }));
}

using T = wire::WsjtxType;

TEST(WsjtxOutput, SpeaksFromOneSocketFromTheMomentItIsOnUntilItIsOff) {
    RecordingEvents events;
    Peer peer;
    UdpWsjtxOutput output(events);
    DecoderOpts opts = opts_to(peer);
    EXPECT_EQ(output.socket(), nullptr);  // off by default

    // Switched on (no reception): it introduces itself at once.
    output.options_changed(opts);
    // Kept to show that every later datagram leaves from this same port.
    const std::uint16_t port = output.socket()->port();
    output.send_status(opts, UdpTx{"K1ABC", "", "", false, false, "", 0, 0});
    DecodeEvent event;
    event.message = "CQ K1ABC FN42";
    event.method = "bp";
    output.slot_started(opts);
    output.decode(opts, event, false);
    output.slot_finished(opts);
    output.send_status(opts, UdpTx{"W9XYZ", "", "", false, false, "", 0, 0});
    const auto sent = peer.drain();
    // In order: Heartbeat and Status from switching on, the Status sent by hand, Heartbeat and
    // Status from the start of the slot, the Decode, the Status that ends the slot, and the last
    // one sent by hand.
    EXPECT_EQ(types_of(sent), (std::vector{T::heartbeat, T::status, T::status, T::heartbeat, T::status, T::decode,
                                           T::status, T::status}));
    for (const auto& r : sent) EXPECT_EQ(r.from_port, port);
    // Stops here on a wrong count, since the lines below index up to sent[7].
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_EQ(std::get<wire::WsjtxMessage::Heartbeat>(parsed(sent[0]).body).version, "1.3.10");
    EXPECT_FALSE(std::get<wire::WsjtxStatus>(parsed(sent[1]).body).decoding);
    EXPECT_EQ(std::get<wire::WsjtxStatus>(parsed(sent[2]).body).dx_call, "K1ABC");
    EXPECT_TRUE(std::get<wire::WsjtxStatus>(parsed(sent[4]).body).decoding);
    EXPECT_EQ(std::get<wire::WsjtxDecode>(parsed(sent[5]).body).message, "CQ K1ABC FN42");
    EXPECT_FALSE(std::get<wire::WsjtxStatus>(parsed(sent[6]).body).decoding);
    EXPECT_EQ(std::get<wire::WsjtxStatus>(parsed(sent[7]).body).dx_call, "W9XYZ");

    // Options stored again as they were say nothing new; the same socket stays.
    output.options_changed(opts);
    EXPECT_TRUE(peer.drain().empty());
    EXPECT_EQ(output.socket()->port(), port);

    // Switched off: a Close, then silence whatever the engine does.
    opts.udp = false;
    output.options_changed(opts);
    output.slot_started(opts);
    output.decode(opts, event, false);
    output.slot_finished(opts);
    output.send_status(opts, UdpTx{});
    EXPECT_EQ(types_of(peer.drain()), std::vector{T::close});
    EXPECT_EQ(output.socket(), nullptr);
}

TEST(WsjtxOutput, SendsAStatusWhenTheDialModeOffsetsOrTransmitStateChange) {
    RecordingEvents events;
    Peer peer;
    // Atomic because the output notices a new dial without being called, so it reads the value off
    // the test's thread.
    std::atomic<std::uint64_t> rig_hz{0};
    UdpWsjtxOutput output(events, [&rig_hz] { return rig_hz.load(); });
    DecoderOpts opts = opts_to(peer);
    opts.dial_khz = 14074.0;
    output.options_changed(opts);
    const auto greeting = peer.drain();
    ASSERT_EQ(types_of(greeting), (std::vector{T::heartbeat, T::status}));
    EXPECT_EQ(std::get<wire::WsjtxStatus>(parsed(greeting[1]).body).dial_hz, 14'074'000u);

    // Takes exactly one datagram, which must be a Status. A change that sent two would leave the
    // second for the next call, and that would then see an outdated value.
    const auto next_status = [&] {
        const auto got = receive_until(peer, [](const auto& all) { return !all.empty(); });
        EXPECT_EQ(types_of(got), std::vector{T::status});
        return got.empty() ? wire::WsjtxStatus{} : std::get<wire::WsjtxStatus>(parsed(got[0]).body);
    };
    // The radio moves: its dial wins over the options' while it answers.
    rig_hz = 7'074'000;
    EXPECT_EQ(next_status().dial_hz, 7'074'000u);
    rig_hz = 0;  // the radio stops answering: the options' dial again
    EXPECT_EQ(next_status().dial_hz, 14'074'000u);

    opts.ft4 = true;
    output.options_changed(opts);
    const wire::WsjtxStatus ft4 = next_status();
    EXPECT_EQ(ft4.mode, "FT4");
    EXPECT_EQ(ft4.tr_period, 7u);

    // Transmit offset first, then receive offset; they differ so that the checks below tell them
    // apart.
    output.send_status(opts, UdpTx{"K1ABC", "FN42", "-10", true, true, "K1ABC G4XYZ -10", 1600, 1210});
    const wire::WsjtxStatus offsets = next_status();
    EXPECT_EQ(offsets.rx_df, 1210u);
    EXPECT_EQ(offsets.tx_df, 1600u);
    EXPECT_TRUE(offsets.transmitting);
    // The rig's dial shows in the slot's Status messages too.
    rig_hz = 21'074'000;
    EXPECT_EQ(next_status().dial_hz, 21'074'000u);
    output.slot_started(opts);
    output.slot_finished(opts);
    for (const auto& r : peer.drain()) {
        // The start of a slot also sends a Heartbeat, which carries no dial.
        if (type_of(r) != T::status) continue;
        EXPECT_EQ(std::get<wire::WsjtxStatus>(parsed(r).body).dial_hz, 21'074'000u);
    }
}

TEST(WsjtxOutput, BeatsOnItsIntervalWithoutReceptionAndEndsWithACloseOnce) {
    RecordingEvents events;
    Peer peer;
    // No radio callback, and a beat every 100 ms so that several fit into a short test.
    UdpWsjtxOutput output(events, {}, 100ms);
    const DecoderOpts opts = opts_to(peer);
    output.options_changed(opts);
    // The first beat is the greeting, so the fourth is due about 300 ms later. Status messages in
    // between are not counted.
    const auto beats = receive_until(peer, [](const auto& all) { return count_of(all, T::heartbeat) >= 4; });
    EXPECT_GE(count_of(beats, T::heartbeat), 4u);
    for (const auto& r : beats) EXPECT_EQ(r.from_port, output.socket()->port());

    output.close();
    output.close();
    // After close() the output refuses contacts and drops status messages, even though the options
    // passed in still have it switched on.
    EXPECT_FALSE(output.send_qso_logged(opts, LoggedQso{}));
    output.send_status(opts, UdpTx{});
    // Beats sent before the close may still be waiting, so they are read through up to the first
    // Close, which is then the last entry.
    const auto after = receive_until(peer, [](const auto& all) { return count_of(all, T::close) > 0; });
    ASSERT_FALSE(after.empty());
    EXPECT_TRUE(std::holds_alternative<wire::WsjtxMessage::Close>(parsed(after.back()).body));
    // Nothing after the Close, not even a beat.
    std::this_thread::sleep_for(300ms);
    const auto later = peer.drain();
    // The one Close ended the previous read. A second Close or a late beat would land in `later`
    // and raise the sum to 2.
    EXPECT_EQ(count_of(after, T::close) + later.size(), 1u);
}

TEST(WsjtxOutput, RelaysRepliesOnlyFromThePeerItTalksToAndOnlyForItsOwnId) {
    RecordingEvents events;
    Peer peer;
    Peer stranger("127.0.0.2");
    Peer neighbour;  // the peer's address, another port
    UdpWsjtxOutput output(events);
    const DecoderOpts opts = opts_to(peer);
    output.options_changed(opts);
    // Takes the greeting out of the way; from here on the test watches events, not datagrams.
    peer.drain();
    const std::uint16_t port = output.socket()->port();

    const wire::WsjtxReplyBody reply{45'000'000, -15, -0.4, 1450, "~", "CQ W9XYZ EN52"};
    stranger.send_to_port(port, wire::encode_reply("WYR", reply));
    stranger.send_to_port(port, wire::encode_halt_tx("WYR", false));
    neighbour.send_to_port(port, wire::encode_reply("WYR", reply));
    neighbour.send_to_port(port, wire::encode_halt_tx("WYR", false));
    // The peer's other traffic, and what it says to another of its clients, are ignored too.
    peer.send_to_port(port, wire::encode_heartbeat("Logger", "1", "2"));
    peer.send_to_port(port, wire::encode_status("Logger", {}));
    peer.send_to_port(port, wire::encode_reply("JTDX", reply));
    peer.send_to_port(port, wire::encode_halt_tx("JTDX", false));
    // The one valid Reply goes last, after the eight datagrams that must be ignored. Had any of
    // those been relayed, the count at the end would be above three.
    peer.send_to_port(port, wire::encode_reply("WYR", reply));
    const nlohmann::json expected = {{"message", "CQ W9XYZ EN52"},
                                     {"df", 1450},
                                     {"snr", -15},
                                     {"dt", -0.4},
                                     {"ms_since_midnight", 45'000'000}};
    ASSERT_TRUE(events.wait_for_event("udp-reply", expected, 5s));
    peer.send_to_port(port, wire::encode_halt_tx("WYR", true));
    ASSERT_TRUE(events.wait_for_event("udp-halt", {{"auto_only", true}}, 5s));
    peer.send_to_port(port, wire::encode_halt_tx("WYR", false));
    ASSERT_TRUE(events.wait_for_event("udp-halt", {{"auto_only", false}}, 5s));
    // Leaves time for a wrongly relayed event to show up before the events are counted.
    std::this_thread::sleep_for(200ms);
    // One reply and two halts, all from the peer.
    EXPECT_EQ(events.events().size(), 3u);
}

TEST(WsjtxOutput, OneThreadForTheLifeOfTheOutput) {
    RecordingEvents events;
    Peer peer;
    // Counted before the output exists, as the base for both comparisons below.
    const auto threads = static_cast<std::size_t>(wyr::testing::threads_after_a_first_thread());
    {
        UdpWsjtxOutput output(events);
        DecoderOpts opts = opts_to(peer);
        // Switching on and off three times would add up if each turn left a thread behind.
        for (int turn = 0; turn < 3; ++turn) {
            opts.udp = true;
            output.options_changed(opts);
            output.slot_started(opts);
            output.slot_finished(opts);
            opts.udp = false;
            output.options_changed(opts);
        }
        // The output is switched off at this point and still has its thread: the thread belongs to
        // the object, not to the socket or the reception.
        EXPECT_EQ(own_thread_count(), threads + 1);
    }
    EXPECT_EQ(static_cast<std::size_t>(wyr::testing::threads_once_down_to(static_cast<int>(threads))), threads);
}

// The engine's side: the output's socket does not depend on reception, so a listener's Reply
// reaches it before, between and after receptions.
TEST(WsjtxOutput, KeepsItsSourcePortAcrossReceptionRestartsAndSaysReplayedSlotsAreOffAir) {
    testing::ScopedFolders folders;
    const std::filesystem::path slots = folders.root() / "slots";
    std::filesystem::create_directories(slots);
    // A recording with one known message. Its name gives the slot time, 11:01:15, which the reply
    // further down refers to.
    ASSERT_TRUE(
        write_slot_wav((slots / "191111_110115.wav").string(), testing::ft8_slot({{"CQ K1ABC FN42", 1200.0}})).ok());
    RecordingEvents events;
    Peer peer;
    auto output = std::make_shared<UdpWsjtxOutput>(events);
    Engine engine(events, output);
    const DecoderOpts opts = opts_to(peer);
    engine.set_decoder_opts(opts);  // the page's settings, reception stopped
    // Taken while reception is stopped: the socket is already open, and its port must still be the
    // same at the end.
    const std::uint16_t port = output->socket()->port();

    std::vector<Peer::Received> heard;
    for (int run = 1; run <= 2; ++run) {
        ASSERT_TRUE(engine.start_rx(ReplaySource{slots.string(), 200.0}, opts).ok());
        // Each run waits for one decode of its own. The limit is much longer than the default, as
        // the slot has to be played and decoded first.
        const auto got = receive_until(peer, [](const auto& all) { return count_of(all, T::decode) == 1; }, 300s);
        heard.insert(heard.end(), got.begin(), got.end());
        engine.stop_receive();
        // `heard` grows over both runs, so after run 2 it must hold exactly two decodes.
        ASSERT_EQ(count_of(heard, T::decode), static_cast<std::size_t>(run));
    }
    // A listener answers a decode after reception has stopped.
    const wire::WsjtxReplyBody reply{39'675'000, -10, 0.1, 1200, "~", "CQ K1ABC FN42"};
    peer.send_to_port(port, wire::encode_reply("WYR", reply));
    ASSERT_TRUE(events.wait_for(
        [](const auto& sent) {
            return std::any_of(sent.begin(), sent.end(), [](const auto& e) { return e.name == "udp-reply"; });
        },
        5s));
    for (const auto& r : peer.drain()) heard.push_back(r);
    for (const auto& r : heard) {
        EXPECT_EQ(r.from_port, port);
        // The last byte of a Decode is the off-air flag, which must be set since both slots came
        // from a recording.
        if (type_of(r) == T::decode) {
            EXPECT_EQ(r.bytes.back(), 1) << "off air";
        }
    }
    EXPECT_EQ(output->socket()->port(), port);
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

    // The logger has a switch of its own and gets the contact while the UDP output is still off.
    opts.hrd = true;
    opts.hrd_port = logger.port();
    opts.hrd_host = " ";  // blank: this machine
    EXPECT_TRUE(output.send_qso_logged(opts, qso));
    auto bare = logger.drain();
    ASSERT_EQ(bare.size(), 1u);
    // The logger receives the bare ADIF record, without the protocol's framing or the ADIF header.
    EXPECT_EQ(std::string(bare[0].bytes.begin(), bare[0].bytes.end()), "<call:5>K1ABC <eor>");
    EXPECT_TRUE(peer.drain().empty());

    opts.udp = true;
    opts.udp2 = true;
    opts.udp2_host = "   ";  // blank: no second target
    opts.udp2_port = second.port();
    EXPECT_TRUE(output.send_qso_logged(opts, qso));
    EXPECT_EQ(logger.drain().size(), 1u);
    const auto sent = peer.drain();
    // A target gets two datagrams for a contact, in this order: the QsoLogged with separate
    // fields, then the LoggedAdif with the whole record.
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

    // An empty host and port 0 fall back to the same target as the defaults.
    EXPECT_EQ(adif_listener_target(default_decoder_opts()), "127.0.0.1:2333");
    DecoderOpts unset = default_decoder_opts();
    unset.hrd_host = "";
    unset.hrd_port = 0;
    EXPECT_EQ(adif_listener_target(unset), "127.0.0.1:2333");
}

TEST(WsjtxOutputSocket, BindsToLoopbackOnlyWhileEveryTargetIsOnThisMachine) {
    EXPECT_TRUE(all_loopback({"127.0.0.1:2237", "localhost:2238"}));
    EXPECT_FALSE(all_loopback({"127.0.0.1:2237", "10.0.0.5:2238"}));
    // A name that does not resolve counts as not being on this machine.
    EXPECT_FALSE(all_loopback({"no-such-host.invalid:1"}));

    RecordingEvents events;
    Peer peer;
    UdpWsjtxOutput output(events);
    DecoderOpts opts = opts_to(peer);
    output.options_changed(opts);
    const auto loopback = output.socket();
    EXPECT_TRUE(loopback->loopback_only());
    // A target elsewhere needs a socket that can reach it.
    opts.udp2 = true;
    // Nobody has to answer there; the address only has to lie outside loopback for the socket to
    // be replaced.
    opts.udp2_host = "10.255.255.1";
    output.options_changed(opts);
    EXPECT_NE(output.socket(), loopback);
    EXPECT_FALSE(output.socket()->loopback_only());
    peer.drain();
}

TEST(WsjtxCommands, ReadTheirRecordsWithEveryKeyRequired) {
    // The key "extra" is not part of the record and must be passed over without an error.
    const nlohmann::json info = {
        {"dx_call", "K1ABC"},    {"dx_grid", "FN42"},     {"report", "-10"}, {"tx_enabled", true},
        {"transmitting", false}, {"tx_message", "hello"}, {"df", 1200},      {"extra", 1}};
    const UdpTx tx = read_udp_tx(Args("udp_status", {{"info", info}}));
    EXPECT_EQ(tx.dx_call, "K1ABC");
    EXPECT_EQ(tx.df, 1200u);
    EXPECT_EQ(tx.rx_df, 0u);  // optional: the same as df
    nlohmann::json with_rx = info;
    with_rx["rx_df"] = 950;
    EXPECT_EQ(read_udp_tx(Args("udp_status", {{"info", with_rx}})).rx_df, 950u);
    EXPECT_TRUE(tx.tx_enabled);

    struct Refusal {
        const char* what;
        nlohmann::json info;
        const char* fault;
    };
    // Each record is a copy of the good one with a single fault, so the error can only stem from
    // that.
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
            // Reached only when the call did not throw.
            ADD_FAILURE() << r.what << " was read";
        } catch (const ArgumentError& e) {
            // Only the telling part of the message is compared, so the text around it may change.
            EXPECT_NE(std::string(e.what()).find(r.fault), std::string::npos) << r.what << ": " << e.what();
        }
    }
    try {
        // Nearly all keys are missing here; the error is expected to name `grid`.
        read_logged_qso(Args("send_qso_logged", {{"qso", {{"call", "K1ABC"}}}}));
        ADD_FAILURE() << "a qso of one key was read";
    } catch (const ArgumentError& e) {
        EXPECT_NE(std::string(e.what()).find("missing field `grid`"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace wyr
