// The relay task against the project's relay fake over TLS on 127.0.0.1, with the libsodium
// phone on the far side. Timings are shortened; nothing waits for the protocol's own 10-75 s.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "fake_phone.hpp"
#include "relay_fake.hpp"
#include "test_certificates.hpp"
#include "wyr/remote/decoder.hpp"

namespace wyr::remote {
namespace {

using namespace std::chrono_literals;
using testing::FakePhone;
using testing::HelloAnswer;
using testing::RelayFake;
using testing::RelayScript;

// Also the text the fixture's destructor searches for in the events a test has read.
constexpr std::string_view kToken = "relay-token-1";

// The one-hour ping and the ten-minute reconnects are longer than a test runs, so neither happens
// unless a test shortens them.
RelayTimings quick_timings() {
    RelayTimings t;
    t.token_poll = 20ms;
    t.connect_limit = 3s;
    t.hello_limit = 3s;
    t.ping_period = 1h;  // no pings unless a test asks for them
    t.silence_limit = 2h;
    t.reconnect = {10min, 10min, 10min, 10min};  // one session per test unless it asks
    return t;
}

template <class T>
bool is(const ClientEvent& event) {
    return std::holds_alternative<T>(event.value);
}

std::string describe(const ClientEvent& event) {
    // Indexed by the position in the variant, so the names must stay in the order of its
    // alternatives, and a new alternative needs a name here.
    static const char* names[] = {"Connected", "Disconnected", "Paired", "PeerOnline", "PeerOffline", "ControlChanged",
                                  "RelayError"};
    std::string text = names[event.value.index()];
    if (const auto* d = std::get_if<ClientEvent::Disconnected>(&event.value)) text += ": " + d->reason;
    if (const auto* e = std::get_if<ClientEvent::RelayError>(&event.value)) text += ": " + e->text;
    return text;
}

// The order of the members matters: the relay's certificate comes from `trust`, which must exist
// first, and `client` is declared after `relay` so that it is destroyed before it.
struct Session : ::testing::Test {
    wyr::testing::TrustedCa trust;
    RelayFake relay{trust.ca.leaf({"127.0.0.1"})};
    RelayConfig config;
    std::unique_ptr<RelayClient> client;
    std::vector<ClientEvent> seen;

    // Prepares the configuration without starting a client, so that a test can change it before
    // start(). The public key is derived from the same random bytes as the secret one.
    Session() {
        config.relay_url = relay.url();
        config.account_token = std::string(kToken);
        config.device_id = "dec-1";
        config.callsign = "DL1ABC";
        std::array<std::uint8_t, 32> secret;
        system_random(secret);
        config.secret_key = SecretKey(secret);
        config.public_key = x25519_public(secret);
        config.timings = quick_timings();
    }
    ~Session() override {
        if (client) client->stop();
        // No planted secret reaches an event.
        for (const ClientEvent& event : seen) EXPECT_EQ(describe(event).find(kToken), std::string::npos);
    }
    // The new client is built before the assignment destroys an old one. Tests that start again
    // call client.reset() first, so that two clients do not run side by side.
    void start() { client = std::make_unique<RelayClient>(config); }

    // A timeout is recorded as a failure and a default event is returned, so the test runs on but
    // cannot succeed. Events received are kept in `seen` for messages and the final token check.
    ClientEvent next(std::chrono::milliseconds timeout = 10s) {
        auto event = client->events().pop(timeout);
        if (!event) {
            ADD_FAILURE() << "no event";
            return {};
        }
        seen.push_back(*event);
        return *event;
    }
    // Passes over events that come before the disconnect, such as a RelayError. The bound of 20
    // counts what is in `seen`, which covers the whole test unless the test clears it.
    std::string disconnect_reason() {
        for (;;) {
            const ClientEvent event = next();
            if (const auto* d = std::get_if<ClientEvent::Disconnected>(&event.value)) return d->reason;
            if (seen.size() > 20) return "(none)";
        }
    }
    // A finished hello gives these two events in this order. The text after << is evaluated on
    // failure alone, when next() has already run.
    void expect_linked() {
        EXPECT_TRUE(is<ClientEvent::Connected>(next())) << describe(seen.back());
        EXPECT_TRUE(is<ClientEvent::ControlChanged>(next())) << describe(seen.back());
    }
    // value() throws on an envelope that does not parse, which fails the test.
    std::vector<Envelope> received_envelopes() {
        std::vector<Envelope> out;
        for (const auto& text : relay.received()) out.push_back(parse_envelope(text).value());
        return out;
    }
    // Pairs `phone` through the relay and switches it to its session keys.
    void pair(FakePhone& phone, std::uint64_t seq = 1) {
        // The steps depend on each other: the phone needs the offer to make its request, and must
        // open the answer before it changes keys. A failed ASSERT leaves this helper alone, and
        // the calling test goes on.
        phone.scan(offer_json(*client->open_pairing_window(600s)));
        // Taken before the request is sent, so that the wait below looks for one new frame
        // whatever went out earlier.
        const std::size_t before = relay.to_phone().size();
        relay.from_phone(phone.pair_request(seq, "Phone"));
        ASSERT_TRUE(relay.wait_to_phone(before + 1));
        ASSERT_EQ(phone.open_pair_reply(relay.to_phone().back()).value()["ok"], true);
        const ClientEvent paired = next();
        ASSERT_TRUE(is<ClientEvent::Paired>(paired)) << describe(paired);
        phone.use_session_keys();
    }
};

TEST(Backoff, DelaysByFailureCountAndTheLongSessionReset) {
    const RelayTimings t;
    std::uint32_t failures = 0;
    std::vector<long> waits;
    // Four sessions of 1 s in a row give waits of 10, 30, 60 and again 60 s: the count goes on
    // rising, but the delay stays at the last step.
    for (int i = 0; i < 4; ++i) {
        failures = next_failure_count(failures, 1s, t);
        waits.push_back(reconnect_delay(failures, t).count());
    }
    EXPECT_EQ(waits, (std::vector<long>{10'000, 30'000, 60'000, 60'000}));
    // A session of 61 s wipes out the earlier failures, and the wait falls to 5 s. Exactly 60 s is
    // not long enough and counts as a failure, giving 10 s.
    EXPECT_EQ(reconnect_delay(next_failure_count(failures, 61s, t), t), 5s);
    EXPECT_EQ(reconnect_delay(next_failure_count(0, 60s, t), t), 10s);
}

TEST_F(Session, WaitsForATokenAndDiscardsWhatWasQueued) {
    config.account_token.clear();
    start();
    client->publish_to_phones(R"({"type":"status"})", true);
    // Long enough for several polls at 20 ms, so a client that connected without a token would be
    // noticed.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(relay.connections(), 0u);
    EXPECT_FALSE(client->events().pop(0ms));
    client->set_account_token(std::string(kToken));
    expect_linked();
    const auto hello = received_envelopes().at(0);
    EXPECT_EQ(hello.kind, EnvelopeKind::hello);
    const std::string payload(hello.payload.begin(), hello.payload.end());
    // Compared without printing: the token stays out of the test's output.
    EXPECT_TRUE(payload ==
                R"({"role":"decoder","account_token":"relay-token-1","device_id":"dec-1","app_device_id":null})");
}

TEST_F(Session, EveryWayTheHelloFailsHasItsReason) {
    const std::string peer_online = encode_envelope(EnvelopeKind::peer_online, "dec-1", 0, {}, {});
    // The payload is an empty JSON object: it parses, but has no peer_online, and the reason names
    // that field.
    const std::string bad_welcome = encode_envelope(EnvelopeKind::welcome, "dec-1", 0, {}, Bytes{'{', '}'});
    struct Case {
        RelayScript script;
        std::string reason;
    };
    // In the last row the relay expects another token than the one sent, so the reason is the
    // relay's own text.
    const Case cases[] = {
        {{.answer = HelloAnswer::silence}, "no reply to hello"},
        {{.answer = HelloAnswer::hang_up}, "closed during hello"},
        {{.answer = HelloAnswer::binary}, "unexpected reply to hello"},
        {{.answer = HelloAnswer::websocket_ping}, "unexpected reply to hello"},
        {{.answer = HelloAnswer::garbage}, "bad reply to hello"},
        {{.answer = HelloAnswer::scripted, .scripted_reply = peer_online}, "unexpected reply to hello"},
        {{.answer = HelloAnswer::scripted, .scripted_reply = bad_welcome}, "peer_online must be true or false"},
        {{.token = "another-token"}, "invalid account token"},
    };
    // The silent relay makes the client wait out this limit in full.
    config.timings.hello_limit = 1s;
    for (const Case& c : cases) {
        relay.set_script(c.script);
        // The old client goes before the new one starts, and clearing `seen` leaves just the
        // events of the current case. The ten-minute reconnect keeps it to one attempt per case.
        client.reset();
        seen.clear();
        start();
        EXPECT_EQ(disconnect_reason(), c.reason);
    }
    // The relay's refusal comes as RelayError first, with the same text.
    ASSERT_GE(seen.size(), 2u);
    // Reads the events of the last case, so the refused token must stay at the end of the table.
    EXPECT_TRUE(is<ClientEvent::RelayError>(seen[seen.size() - 2]));
}

TEST_F(Session, OpeningFailuresAndTheirReasons) {
    config.relay_url = "ws://127.0.0.1:1/ws";
    start();
    // The reason names the address scheme and not a refused connection, although nothing is set up
    // at this address by the test.
    EXPECT_EQ(disconnect_reason(), "connect failed: the relay address must use wss://");
    client.reset();

    // Certificates for another name, from an unknown authority or out of date are refused;
    // the check is never switched off.
    wyr::testing::TestCa stranger("Unknown CA");
    // One fault at a time: a trusted issuer with the wrong name, the right name from an unknown
    // issuer, and the right name and issuer with an expired date.
    const wyr::testing::TlsIdentity refused[] = {
        trust.ca.leaf({"relay.example"}),
        stranger.leaf({"127.0.0.1"}),
        trust.ca.leaf({"127.0.0.1"}, wyr::testing::LeafValidity::expired),
    };
    for (const auto& identity : refused) {
        RelayFake impostor(identity);
        config.relay_url = impostor.url();
        start();
        EXPECT_TRUE(disconnect_reason().starts_with("connect failed: "));
        // Shows that the client did reach this relay, so the failure comes from the certificate
        // and not from a wrong address.
        EXPECT_EQ(impostor.connections(), 1u);
        client.reset();
    }

    relay.set_script({.accept_delay = 2s});
    config.relay_url = relay.url();
    // Far below the relay's accept delay of 2 s, so the limit must end the attempt.
    config.timings.connect_limit = 200ms;
    start();
    EXPECT_EQ(disconnect_reason(), "connect timed out");
}

TEST_F(Session, WelcomeThenStatusForEveryPhoneThenPing) {
    relay.set_script({.peer_online = true});
    config.timings.ping_period = 1h;
    // Two phones paired earlier.
    FakePhone a("ph-a"), b("ph-b");
    config.paired = {{"ph-a", a.public_key_b64(), "A"}, {"ph-b", b.public_key_b64(), "B"}};
    // Holding back the token makes the order certain: the status is published while there is no
    // link, and must still go out after the welcome.
    config.account_token.clear();
    start();
    client->publish_to_phones(R"({"type":"status","band":"40m"})", true);
    client->set_account_token(std::string(kToken));
    expect_linked();
    // The hello, one status frame for each of the two phones, and a ping. With a period of one
    // hour, that ping must come from linking up and not from the timer.
    ASSERT_TRUE(relay.wait_received(4));
    const auto envelopes = received_envelopes();
    ASSERT_EQ(envelopes.size(), 4u);
    EXPECT_EQ(envelopes[0].kind, EnvelopeKind::hello);
    EXPECT_EQ(envelopes[1].kind, EnvelopeKind::data);
    // The two phones' frames take consecutive numbers, so the counter is shared between them.
    EXPECT_EQ(envelopes[2].seq, envelopes[1].seq + 1);
    EXPECT_EQ(envelopes[3].kind, EnvelopeKind::ping);
    EXPECT_TRUE(envelopes[3].payload.empty() && envelopes[3].nonce.empty());
    // Each phone's own frame opens for it (both were sealed without a pairing here).
    a.scan(offer_json(*client->open_pairing_window(1s)));
    b.scan(offer_json(*client->open_pairing_window(1s)));
    // No pair request was sent: the decoder knows these phones from config.paired, and the offers
    // give the phones the decoder's side.
    a.use_session_keys();
    b.use_session_keys();
    const auto texts = relay.received();
    EXPECT_EQ(a.open(texts[1]), R"({"type":"status","band":"40m"})");
    EXPECT_EQ(b.open(texts[2]), R"({"type":"status","band":"40m"})");
}

TEST_F(Session, ThousandMessagesEachWayAndNoReplay) {
    relay.set_script({.peer_online = true});
    start();
    expect_linked();
    FakePhone phone("ph-1");
    pair(phone);
    std::string recorded;
    // In bursts the bounded command queue holds; a larger one would drop (and count) the rest.
    for (std::uint64_t first = 2; first <= 1001; first += 100) {
        for (std::uint64_t seq = first; seq < first + 100; ++seq) {
            const std::string envelope = phone.command(seq, R"({"type":"set_freq","cmd_id":)" + std::to_string(seq) + "}");
            // Kept unchanged, to be sent a second time after it has been accepted.
            if (seq == 500) recorded = envelope;
            relay.from_phone(envelope);
        }
        for (std::uint64_t seq = first; seq < first + 100; ++seq) {
            const auto command = client->commands().pop(10s);
            ASSERT_TRUE(command) << seq;
            EXPECT_EQ(command->command["cmd_id"], seq);
        }
    }
    EXPECT_EQ(client->commands().dropped(), 0u);
    const std::size_t before = relay.to_phone().size();
    for (int i = 0; i < 1000; ++i) {
        client->publish_to_phones(R"({"type":"cycle","n":)" + std::to_string(i) + "}", false);
        // The bounded queue would drop a burst larger than itself.
        if (i % 200 == 199) {
            ASSERT_TRUE(relay.wait_to_phone(before + i + 1));
        }
    }
    ASSERT_TRUE(relay.wait_to_phone(before + 1000));
    const auto frames = relay.to_phone();
    for (std::size_t i = before; i < frames.size(); ++i) ASSERT_TRUE(phone.open(frames[i])) << i;
    EXPECT_EQ(client->dropped_frames(), 0u);
    // A recorded command, an old one and seq 0 do nothing; the next one acts.
    relay.from_phone(recorded);
    relay.from_phone(phone.command(900, R"({"type":"arm_tx"})"));
    relay.from_phone(phone.command(0, R"({"type":"arm_tx"})"));
    relay.from_phone(phone.command(1002, R"({"type":"halt_tx"})"));
    // The four envelopes arrive in order, so finding halt_tx first proves that the replay, seq 900
    // after 1001, and seq 0 were all dropped.
    const auto next = client->commands().pop(10s);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->command["type"], "halt_tx");
}

// Queued messages are sealed as they are written, so a status push in between cannot put a
// lower seq on the wire after a higher one; the phone checks that every seq rises.
TEST_F(Session, SeqRisesOnTheWireAcrossStatusPushes) {
    relay.set_script({.peer_online = true});
    start();
    expect_linked();
    FakePhone phone("ph-1");
    pair(phone);
    client->publish_to_phones(R"({"type":"status"})", true);
    for (int i = 0; i < 50; ++i) {
        client->publish_to_phones(R"({"type":"cycle"})", false);
        // True for i = 0, 10, 20, 30 and 40, so five announcements fall among the messages, and
        // each makes the client push the cached status again.
        if (i % 10 == 0) relay.send_kind("peer_online");
    }
    // One pairing answer, 51 published messages (a status and 50 cycles) and 5 repeated statuses
    // make 57 frames, of which 56 are under the session keys.
    ASSERT_TRUE(relay.wait_to_phone(1 + 51 + 5));
    // The first frame is the pairing answer, under the pairing keys.
    const auto frames = relay.to_phone();
    for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_TRUE(phone.open(frames[i])) << i;
    EXPECT_EQ(phone.seqs_seen().size(), 56u);
}

TEST_F(Session, RelayMessagesWhileLinked) {
    start();
    expect_linked();
    relay.send_kind("peer_online");
    EXPECT_TRUE(is<ClientEvent::PeerOnline>(next()));
    relay.send_kind("control_state", R"({"controller_app_device_id":"ph-2"})");
    const ClientEvent control = next();
    ASSERT_TRUE(is<ClientEvent::ControlChanged>(control));
    EXPECT_EQ(std::get<ClientEvent::ControlChanged>(control.value).controller_app_device_id, "ph-2");
    // A payload that is not JSON, a kind not meant for the decoder and a second welcome give no
    // event. The next event read must therefore be the error.
    relay.send_kind("control_state", "not json");
    relay.send_kind("take_control");
    relay.send_kind("welcome", R"({"peer_online":false})");
    relay.send_kind("error", "o\xFFk");
    const ClientEvent error = next();
    ASSERT_TRUE(is<ClientEvent::RelayError>(error)) << describe(error);
    // The byte FF is not valid UTF-8 and is replaced by the character U+FFFD, written as EF BF BD.
    EXPECT_EQ(std::get<ClientEvent::RelayError>(error.value).text, "o\xEF\xBF\xBDk");
    relay.send_kind("halt", "anything");
    const auto halt = client->commands().pop(10s);
    ASSERT_TRUE(halt);
    EXPECT_EQ(halt->source, CommandSource::relay);
    // The payload of the halt is ignored. It comes through the command queue and not as an event,
    // in the JSON form that the service treats as a relay halt with id 0.
    EXPECT_EQ(halt->command, nlohmann::json({{"type", "halt_tx"}, {"cmd_id", 0}}));
    relay.send_text("garbage");
    relay.send_binary("\x01");
    relay.send_ping();
    relay.send_kind("peer_offline");
    // Getting this event shows that the bad text, the binary message and the ping before it did
    // not end the session.
    EXPECT_TRUE(is<ClientEvent::PeerOffline>(next()));
    relay.hang_up();
    EXPECT_EQ(disconnect_reason(), "relay closed the connection");
}

TEST_F(Session, StoppingEndsTheTaskWithoutADisconnect) {
    relay.set_script({.peer_online = true});
    start();
    expect_linked();
    client->stop();
    // Does not wait, so the task must have ended by the time stop() returns, without leaving a
    // Disconnected event.
    EXPECT_FALSE(client->events().pop(0ms));
    // The handle stays usable, and publishing after the end queues nothing anywhere.
    client->publish_to_phones(R"({"type":"status"})", true);
    // The status is still kept in the state after the end, although there is no session to send
    // it.
    client->with_state([](RelayClientState& state) { EXPECT_EQ(state.cached_status, R"({"type":"status"})"); });
}

TEST_F(Session, AnOversizedMessageEndsTheSession) {
    start();
    expect_linked();
    // 2 << 20 is 2,097,152 bytes, sent as one message.
    relay.send_text(std::string(2 << 20, 'x'));
    const std::string reason = disconnect_reason();
    // The wording is left open; it must merely differ from the one used when the relay hangs up.
    EXPECT_NE(reason, "relay closed the connection");
    EXPECT_FALSE(reason.empty());
}

TEST_F(Session, SilenceIsNoticedAtAPingTick) {
    config.timings.ping_period = 50ms;
    // Four ping periods long, so several ticks pass inside the limit before one finds it exceeded.
    config.timings.silence_limit = 200ms;
    start();
    expect_linked();
    EXPECT_EQ(disconnect_reason(), "relay stopped answering");
    // Not at the first tick: the pings went out while the silence was still short.
    std::size_t pings = 0;
    for (const auto& e : received_envelopes()) pings += e.kind == EnvelopeKind::ping;
    EXPECT_GE(pings, 2u);
}

TEST_F(Session, ReconnectsAndSendsNothingQueuedBetweenSessions) {
    config.timings.reconnect = {50ms, 50ms, 50ms, 50ms};
    relay.set_script({.peer_online = true});
    FakePhone phone("ph-1");
    start();
    expect_linked();
    pair(phone);
    relay.hang_up();
    EXPECT_EQ(disconnect_reason(), "relay closed the connection");
    // Published in the 50 ms gap between the sessions, after the disconnect was seen and before
    // the new link.
    client->publish_to_phones(R"({"type":"cycle"})", false);
    expect_linked();
    EXPECT_EQ(relay.connections(), 2u);
    client->publish_to_phones(R"({"type":"cycle","after":true})", false);
    ASSERT_TRUE(relay.wait_to_phone(2));
    // Frame 0 is the pairing answer, so a message kept from the gap would show up here at index 1.
    // The phone opens the frame without pairing again: its session keys outlast the reconnect.
    EXPECT_EQ(phone.open(relay.to_phone()[1]), R"({"type":"cycle","after":true})");
}

}  // namespace
}  // namespace wyr::remote
