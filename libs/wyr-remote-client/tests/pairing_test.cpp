// The client state without a network: pairing, sealing for the phones, opening their commands,
// and the replay rule across restarts, checked against the libsodium phone.
#include <gtest/gtest.h>

#include <map>

#include "fake_phone.hpp"
#include "wyr/redact.hpp"
#include "wyr/remote/decoder.hpp"

namespace wyr::remote {
namespace {

using testing::FakePhone;
using namespace std::chrono_literals;

// Given to make_client_state as the time in milliseconds, where it becomes the starting out_seq.
// The first message sealed therefore carries 1700000000001.
constexpr std::int64_t kStartMs = 1'700'000'000'000;

RelayConfig decoder_config(std::vector<PairedRecord> paired = {}) {
    RelayConfig config;
    config.relay_url = "wss://relay.example/ws";
    config.account_token = "planted-token-5d1e";
    config.device_id = "dec-1";
    config.callsign = "DL1ABC";
    config.paired = std::move(paired);
    // Every call draws a new key pair, so a phone paired under one config cannot talk to a state
    // built from another. A test that needs the same decoder twice has to copy the config.
    std::array<std::uint8_t, 32> secret;
    system_random(secret);
    config.secret_key = SecretKey(secret);
    config.public_key = x25519_public(secret);
    return config;
}

// Falls back to an empty Envelope after marking the test failed, because gtest's ASSERT macros
// cannot be used in a function that returns a value.
Envelope envelope_of(const std::string& text) {
    auto envelope = parse_envelope(text);
    EXPECT_TRUE(envelope.ok()) << text;
    return envelope.ok() ? envelope.value() : Envelope{};
}

// Stands in for storage that outlives a client state. An unknown id loads as 0, which is below the
// first seq a phone can use, so a new phone may start at 1.
class MemorySeqStore : public SeqStore {
public:
    // std::less<> lets find take the string_view directly, without building a string for each
    // lookup.
    std::map<std::string, std::uint64_t, std::less<>> values;
    int saves = 0;
    bool failing = false;
    std::uint64_t load(std::string_view id) override {
        const auto it = values.find(id);
        return it == values.end() ? 0 : it->second;
    }
    bool save(std::string_view id, std::uint64_t seq) override {
        // Fails before touching the map or the counter, so a refused save leaves no trace.
        if (failing) return false;
        ++saves;
        values[std::string(id)] = seq;
        return true;
    }
};

// A decoder state with a pairing window open, and phones that scanned its offer.
struct Pairing {
    // The members are built in this order: state needs config, and offer needs both state and now.
    // Moving one up would make it read something not yet constructed.
    RelayConfig config = decoder_config();
    RelayClientState state = make_client_state(config, kStartMs);
    // Taken once and passed in by hand, so tests can step to a deadline without waiting for it.
    SteadyClock::time_point now = SteadyClock::now();
    PairingOffer offer = *open_pairing_window(state, 600s, now);

    // Scans the offer as it stands at the call. A test that opens another window has to assign the
    // new offer first, or the phone will hold a retired secret.
    FakePhone phone(std::string id) {
        FakePhone phone(std::move(id));
        phone.scan(offer_json(offer));
        return phone;
    }
    InboundResult send(const std::string& envelope, SteadyClock::time_point at) {
        return handle_pair_request(state, envelope_of(envelope), at);
    }
    InboundResult send(const std::string& envelope) { return send(envelope, now); }
    // Pairs `phone` and switches it to its session keys.
    void pair(FakePhone& phone) {
        // A successful pairing closes the window, so pairing a second phone needs a new window and
        // a scan of its offer.
        if (!state.pairing_window) offer = *open_pairing_window(state, 600s, now);
        phone.scan(offer_json(offer));
        const auto result = send(phone.pair_request(1, "Phone " + phone.app_device_id()));
        // On failure this leaves only the helper; the calling test runs on with a phone that has
        // no session keys.
        ASSERT_TRUE(result.paired_record);
        phone.use_session_keys();
    }
};

TEST(PairingExchange, AcceptsAFirstPhoneOnceAndClosesTheWindow) {
    Pairing p;
    FakePhone phone = p.phone("ph-1");
    const auto result = p.send(phone.pair_request(3, "  Pixel\t"));
    ASSERT_EQ(result.outgoing.size(), 1u);
    const Envelope reply = envelope_of(result.outgoing[0]);
    // The answer is a data envelope although the request was a pair one. The first payload byte,
    // 0x00, marks it as a pairing message.
    EXPECT_EQ(reply.kind, EnvelopeKind::data);
    EXPECT_EQ(reply.seq, kStartMs + 1);
    EXPECT_EQ(reply.payload[0], 0x00);
    EXPECT_EQ(phone.open_pair_reply(result.outgoing[0]), nlohmann::json({{"ok", true}, {"error", nullptr}}));
    ASSERT_TRUE(result.paired_record);
    EXPECT_EQ(result.paired_record->app_device_id, "ph-1");
    EXPECT_EQ(result.paired_record->public_key, phone.public_key_b64());
    EXPECT_EQ(result.paired_record->name, "Pixel");
    EXPECT_FALSE(p.state.pairing_window);
    // The seq is higher and the secret is right, but the first success closed the window, so
    // nothing is answered.
    EXPECT_TRUE(p.send(phone.pair_request(4, "Pixel")).outgoing.empty());
}

TEST(PairingExchange, DecisionTable) {
    Pairing p;
    FakePhone first("ph-1"), second("ph-2");
    p.pair(first);
    p.pair(second);
    // Both places are taken now and the last pairing closed its window, so the third phone needs a
    // fresh offer to get as far as a refusal.
    p.offer = *open_pairing_window(p.state, 600s, p.now);

    // A third phone is refused, and the window stays open.
    FakePhone third = p.phone("ph-3");
    auto refused = p.send(third.pair_request(1, "Third"));
    ASSERT_EQ(refused.outgoing.size(), 1u);
    EXPECT_EQ(third.open_pair_reply(refused.outgoing[0]),
              nlohmann::json({{"ok", false}, {"error", "this Decoder already has two devices paired"}}));
    EXPECT_FALSE(refused.paired_record);
    EXPECT_TRUE(p.state.pairing_window);

    // A known phone pairs again with a new key, and its record moves to the end.
    FakePhone first_again = p.phone("ph-1");
    auto repaired = p.send(first_again.pair_request(2, "Again"));
    ASSERT_TRUE(repaired.paired_record);
    // The old ph-1 record is replaced and not counted as a third, so the order goes from ph-1,
    // ph-2 to ph-2, ph-1.
    ASSERT_EQ(p.state.phone_keys.size(), 2u);
    EXPECT_EQ(p.state.phone_keys[0].record.app_device_id, "ph-2");
    EXPECT_EQ(p.state.phone_keys[1].record.public_key, first_again.public_key_b64());
}

TEST(PairingExchange, AKeyPairedUnderAnotherIdIsRefused) {
    Pairing p;
    FakePhone phone("ph-1");
    p.pair(phone);
    p.offer = *open_pairing_window(p.state, 600s, p.now);
    phone.scan(offer_json(p.offer));
    // The same key under another id.
    const std::string request = nlohmann::json{{"app_device_id", "ph-9"}, {"name", "x"}}.dump();
    const auto result = p.send(phone.pair_request(5, "", std::nullopt, request));
    // The request was sealed correctly, so it earns a sealed refusal, unlike one that cannot be
    // opened. Two records with one key would also share the key id that data messages carry.
    ASSERT_EQ(result.outgoing.size(), 1u);
    EXPECT_EQ(phone.open_pair_reply(result.outgoing[0]).value()["ok"], false);
    EXPECT_EQ(p.state.phone_keys.size(), 1u);
}

TEST(PairingExchange, UnopenedUnreadableOrLateRequestsGetNoAnswer) {
    Pairing p;
    FakePhone phone = p.phone("ph-1");
    const std::string other_secret(32, 'a');
    // A wrong secret gives other keys, so the request does not open. The two after it open but
    // hold a bad request: one lacks the name, the other has it twice. None of them uses up the
    // window.
    EXPECT_TRUE(p.send(phone.pair_request(1, "x", other_secret)).outgoing.empty());
    EXPECT_TRUE(p.send(phone.pair_request(1, "", std::nullopt, R"({"app_device_id":"ph-1"})")).outgoing.empty());
    EXPECT_TRUE(p.send(phone.pair_request(1, "", std::nullopt, R"({"app_device_id":"ph-1","name":"a","name":"b"})"))
                    .outgoing.empty());
    EXPECT_TRUE(p.state.pairing_window);
    // At the deadline itself the window is open; after it, a request closes it unanswered.
    const auto deadline = p.state.pairing_window->deadline;
    EXPECT_EQ(p.send(phone.pair_request(2, "x"), deadline).outgoing.size(), 1u);
    p.offer = *open_pairing_window(p.state, 600s, p.now);
    phone.scan(offer_json(p.offer));
    EXPECT_TRUE(p.send(phone.pair_request(3, "x"), p.state.pairing_window->deadline + 1ms).outgoing.empty());
    EXPECT_FALSE(p.state.pairing_window);
}

TEST(PairingExchange, ANewWindowRetiresTheOldSecret) {
    Pairing p;
    FakePhone early = p.phone("ph-1");
    const PairingOffer second = *open_pairing_window(p.state, 600s, p.now);
    EXPECT_NE(second.pairing_secret, p.offer.pairing_secret);
    EXPECT_NE(second.claim_code, p.offer.claim_code);
    // This phone still seals with the first offer's secret, which the second window has replaced.
    EXPECT_TRUE(p.send(early.pair_request(1, "x")).outgoing.empty());
    const auto offer = nlohmann::json::parse(offer_json(second));
    // The count catches a member added or lost. Order is checked on the raw text below, since
    // parsing into nlohmann::json sorts the keys.
    EXPECT_EQ(offer.size(), 7u);
    EXPECT_TRUE(offer_json(second).starts_with(R"({"v":1,"device_id":"dec-1","pubkey":")"));
    EXPECT_EQ(offer["pubkey"].get<std::string>().size(), 44u);
}

TEST(PairingExchange, ANewPhoneOnlineGetsTheCachedStatusAtOnce) {
    Pairing p;
    // Set directly in place of what a relay connection would bring: the peer is online and a
    // status has already been sent.
    p.state.peer_online = true;
    p.state.cached_status = R"({"type":"status","band":"20m"})";
    FakePhone phone = p.phone("ph-1");
    const auto result = p.send(phone.pair_request(1, "P"));
    ASSERT_EQ(result.outgoing.size(), 2u);
    // The first message is the pairing reply and the second is already sealed with the session
    // keys, so the phone has to switch before it can open the status.
    phone.use_session_keys();
    EXPECT_EQ(envelope_of(result.outgoing[0]).seq, kStartMs + 1);
    EXPECT_EQ(phone.open(result.outgoing[1]), *p.state.cached_status);
    EXPECT_EQ(phone.seqs_seen(), std::vector<std::uint64_t>{kStartMs + 2});
    // Reply, status and later messages draw on one counter: +1, +2, +3. The phone has recorded
    // only +2, because open_pair_reply does not note seqs.
    EXPECT_EQ(envelope_of(seal_for_all_phones(p.state, "{}")[0]).seq, kStartMs + 3);
}

TEST(PairingExchange, NamesAreTrimmedAndCut) {
    EXPECT_EQ(trimmed_phone_name(std::string(70, 'x')), std::string(60, 'x'));
    EXPECT_EQ(trimmed_phone_name("   "), "");
    // Trimming covers Unicode spaces as well: an ideographic space in front and a no-break space
    // behind.
    EXPECT_EQ(trimmed_phone_name("\xE3\x80\x80Pixel 8\xC2\xA0"), "Pixel 8");
    // Sixty characters, not bytes.
    std::string umlauts;
    for (int i = 0; i < 61; ++i) umlauts += "\xC3\xBC";
    // Each character takes two bytes, so 61 of them are 122 bytes and the cut leaves 60 characters
    // in 120 bytes. Cutting at 60 bytes would leave only 30.
    EXPECT_EQ(trimmed_phone_name(umlauts), umlauts.substr(0, 120));
}

TEST(ClientState, LoadsAtMostTwoUsablePhones) {
    FakePhone a("a"), b("b"), c("c");
    // One byte short of a public key, so the record cannot be used.
    const PairedRecord bad{"bad", base64_encode(Bytes(31, 1)), ""};
    const auto ids = [](const RelayClientState& state) {
        std::vector<std::string> out;
        for (const auto& k : state.phone_keys) out.push_back(k.record.app_device_id);
        return out;
    };
    const auto three = make_client_state(
        decoder_config({{"a", a.public_key_b64(), ""}, {"b", b.public_key_b64(), ""}, {"c", c.public_key_b64(), ""}}),
        kStartMs);
    EXPECT_EQ(ids(three), (std::vector<std::string>{"a", "b"}));
    const auto skipped =
        make_client_state(decoder_config({bad, {"b", b.public_key_b64(), ""}, {"c", c.public_key_b64(), ""}}), kStartMs);
    // The unusable record does not take up one of the two places; with bad skipped, both b and c
    // are loaded.
    EXPECT_EQ(ids(skipped), (std::vector<std::string>{"b", "c"}));
    // A clock before 1970 gives a start of 1. Converted straight to unsigned, -5 would become a
    // huge seq.
    EXPECT_EQ(make_client_state(decoder_config(), -5).out_seq, 1u);
}

TEST(Sealing, FansOutOnConsecutiveSeqsAndOpensOnlyForItsPhone) {
    Pairing p;
    FakePhone first("ph-1"), second("ph-2");
    p.pair(first);
    p.pair(second);
    // Read after both pairings, since their replies have already moved the counter on.
    const std::uint64_t before = p.state.out_seq;
    const auto frames = seal_for_all_phones(p.state, R"({"type":"cycle"})");
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(envelope_of(frames[0]).seq, before + 1);
    EXPECT_EQ(envelope_of(frames[1]).seq, before + 2);
    EXPECT_NE(envelope_of(frames[0]).nonce, envelope_of(frames[1]).nonce);
    EXPECT_EQ(first.open(frames[0]), R"({"type":"cycle"})");
    EXPECT_EQ(second.open(frames[1]), R"({"type":"cycle"})");
    // The second frame is sealed with the other phone's key. It fails to open, and first records
    // no seq for it.
    EXPECT_FALSE(first.open(frames[1]));

    RelayClientState alone = make_client_state(decoder_config(), kStartMs);
    EXPECT_TRUE(seal_for_all_phones(alone, "{}").empty());
    // With no phone to seal for, no seq is used up.
    EXPECT_EQ(alone.out_seq, static_cast<std::uint64_t>(kStartMs));
}

struct Opening : ::testing::Test {
    Pairing p;
    FakePhone phone{"ph-1"};
    // The pair request carries seq 1 but does not count for data: last_seq is still 0 when each
    // test begins.
    void SetUp() override { p.pair(phone); }
    std::optional<PhoneCommand> deliver(const std::string& envelope, SteadyClock::time_point at = {}) {
        return open_phone_data(p.state, envelope_of(envelope), at).phone_command;
    }
};

TEST_F(Opening, SeqMustRiseStrictly) {
    // The seq must be greater than the last one accepted, and that starts at 0, so 0 itself is
    // refused.
    EXPECT_FALSE(deliver(phone.command(0, R"({"type":"x"})")));
    const auto arm = phone.command(5, R"({"type":"arm_tx","cmd_id":1})");
    const auto command = deliver(arm);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->source, CommandSource::phone);
    EXPECT_EQ(command->app_device_id, "ph-1");
    EXPECT_EQ(command->command["type"], "arm_tx");
    EXPECT_FALSE(deliver(arm));
    // A newly sealed envelope with its own nonce, so it is the number that is refused and not just
    // a repeat of the same bytes.
    EXPECT_FALSE(deliver(phone.command(5, R"({"type":"x"})")));
    EXPECT_FALSE(deliver(phone.command(4, R"({"type":"x"})")));
    EXPECT_TRUE(deliver(phone.command(6, R"({"type":"x"})")));
}

TEST_F(Opening, AnUnreadableMessageUsesUpItsSeq) {
    // The envelope opens and 7 is spent before the plaintext proves unreadable. The valid command
    // that follows under the same seq is therefore refused, and 8 is the next that works.
    EXPECT_FALSE(deliver(phone.command(7, "not json")));
    EXPECT_FALSE(deliver(phone.command(7, R"({"type":"halt_tx"})")));
    EXPECT_TRUE(deliver(phone.command(8, R"({"type":"halt_tx"})")));
}

TEST_F(Opening, TamperedEnvelopesOpenNothingAndLeaveTheSeq) {
    const std::string good = phone.command(20, R"({"type":"halt_tx","cmd_id":3})");
    const Envelope original = envelope_of(good);
    // Changes one part of a fresh copy and encodes it again, so each case differs from the good
    // envelope in a single respect.
    const auto with = [&](auto change) {
        Envelope e = original;
        change(e);
        return encode_envelope_at(e.ts, e.kind, e.device_id, e.seq, e.nonce, e.payload);
    };
    // Byte 0 of the payload is the layout, bytes 1 to 4 the key id, then come ciphertext and the
    // 16-byte tag. Seq and device_id lie outside the payload but are authenticated with it, so
    // changing them breaks the tag too.
    const std::pair<const char*, std::string> cases[] = {
        {"layout byte", with([](Envelope& e) { e.payload[0] = 0x00; })},
        {"key id", with([](Envelope& e) { e.payload[2] ^= 1; })},
        {"seq", with([](Envelope& e) { e.seq += 1; })},
        {"device_id", with([](Envelope& e) { e.device_id += "x"; })},
        {"nonce", with([](Envelope& e) { e.nonce[0] ^= 1; })},
        {"ciphertext", with([](Envelope& e) { e.payload[5] ^= 1; })},
        {"tag", with([](Envelope& e) { e.payload.back() ^= 1; })},
        {"11-byte nonce", with([](Envelope& e) { e.nonce.pop_back(); })},
        {"13-byte nonce", with([](Envelope& e) { e.nonce.push_back(0); })},
        {"5-byte payload", with([](Envelope& e) { e.payload.resize(5); })},
    };
    for (const auto& [part, text] : cases) EXPECT_FALSE(deliver(text)) << part;
    // One case claimed seq 21. Had any of them moved last_seq, the untouched envelope with 20
    // would be refused below.
    EXPECT_EQ(p.state.phone_keys[0].last_seq, 0u);
    EXPECT_TRUE(deliver(good));
}

TEST(ReplayRule, ARecordedCommandDoesNotActAfterARestart) {
    auto store = std::make_shared<MemorySeqStore>();
    Pairing p;
    FakePhone phone("ph-1");
    p.pair(phone);
    const PairedRecord record = p.state.phone_keys[0].record;
    p.state.seq_store = store;
    const std::string arm = phone.command(41, R"({"type":"arm_tx","cmd_id":9,"timeout_secs":60})");
    ASSERT_TRUE(open_phone_data(p.state, envelope_of(arm), p.now).phone_command);
    // The seq is already stored when the command is handed over, so a stop right afterwards cannot
    // bring the command back.
    EXPECT_EQ(store->values["ph-1"], 41u);

    RelayConfig restarted = p.config;
    restarted.paired = {record};
    restarted.seq_store = store;
    // The new state takes 41 from the store as its last seq, so the recorded command is refused
    // and 42 passes. The copied config keeps the key pair, which is why the phone's session keys
    // still fit.
    RelayClientState after = make_client_state(restarted, kStartMs + 5000);
    EXPECT_FALSE(open_phone_data(after, envelope_of(arm), p.now).phone_command);
    EXPECT_TRUE(open_phone_data(after, envelope_of(phone.command(42, R"({"type":"halt_tx"})")), p.now).phone_command);
}

TEST(ReplayRule, HeartbeatsAreStoredAtMostOnceAMinuteAndAFailedSaveStopsTheCommand) {
    auto store = std::make_shared<MemorySeqStore>();
    Pairing p;
    FakePhone phone("ph-1");
    p.pair(phone);
    p.state.seq_store = store;
    const int saves_before = store->saves;
    const auto beat = [&](std::uint64_t seq, SteadyClock::time_point at) {
        return open_phone_data(p.state, envelope_of(phone.command(seq, R"({"type":"heartbeat","ts":1})")), at)
            .phone_command.has_value();
    };
    EXPECT_TRUE(beat(1, p.now));
    EXPECT_TRUE(beat(2, p.now + 30s));
    EXPECT_TRUE(beat(3, p.now + 61s));
    // The beat at 0 s is saved, the one at 30 s falls within the minute and is not, and the one at
    // 61 s is saved again. All three are still delivered.
    EXPECT_EQ(store->saves - saves_before, 2);
    store->failing = true;
    // A call has to be stored before it is handed over. When that fails no command comes out,
    // because after a restart the same envelope could act again.
    EXPECT_FALSE(open_phone_data(p.state, envelope_of(phone.command(4, R"({"type":"call"})")), p.now).phone_command);
}

TEST(Secrets, TheClientRegistersWhatItHolds) {
    Pairing p;
    const std::string line = "token " + p.config.account_token + " secret " + p.offer.pairing_secret + " claim " +
                             p.offer.claim_code + " key " + base64_encode(p.config.secret_key.bytes);
    // The test registers nothing itself; the known secrets come from building the state and
    // opening the window in Pairing.
    const std::string redacted = redact_text(line, *known_secrets());
    for (const std::string& secret : {p.config.account_token, p.offer.pairing_secret, p.offer.claim_code}) {
        EXPECT_EQ(redacted.find(secret), std::string::npos);
    }
    EXPECT_EQ(redacted.find(base64_encode(p.config.secret_key.bytes)), std::string::npos);
}

TEST(RandomFailure, NothingIsSealedOrPairedAndItIsToldOnce) {
    // Declared before the Pairing so that it outlives the state, whose report callback holds a
    // reference to it.
    std::vector<std::string> told;
    Pairing p;
    FakePhone phone("ph-1");
    // Paired while random bytes still work. Without a phone, sealing would return nothing anyway
    // and the checks below would prove nothing.
    p.pair(phone);
    p.state.random = [](std::span<std::uint8_t>) { return false; };
    p.state.report = [&](std::string_view text) { told.emplace_back(text); };
    EXPECT_TRUE(seal_for_all_phones(p.state, "{}").empty());
    EXPECT_TRUE(seal_for_all_phones(p.state, "{}").empty());
    EXPECT_FALSE(open_pairing_window(p.state, 600s, p.now));
    // Three operations failed, two sealings and one window, yet only one report is made.
    EXPECT_EQ(told.size(), 1u);
}

}  // namespace
}  // namespace wyr::remote
