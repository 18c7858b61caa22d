/*
 * Runs the decoder's end of an encrypted link with up to two phones: it seals outgoing messages
 * separately for each phone, opens what they send and admits a new phone while a pairing window is
 * open. The functions work on one RelayClientState, built by make_client_state, and take no lock.
 * Its out_seq rises with each sealed frame, and each phone's last_seq refuses numbers already
 * used. Pairing goes from open_pairing_window, whose secret is in the offer, to
 * handle_pair_request, which needs that secret to open the request. Frames are returned for the
 * caller to send.
 */
#include "wyr/remote/decoder.hpp"

#include <algorithm>

#include <openssl/crypto.h>

#include "wyr/redact.hpp"
#include "wyr/remote/protocol_constants.hpp"
#include "wyr/utf8.hpp"

namespace wyr::remote {
namespace {

using Json = nlohmann::json;

// This text is pasted unescaped into the JSON reply of handle_pair_request, so it must hold no
// quotes or backslashes.
constexpr std::string_view kTwoPhonesPaired = "this Decoder already has two devices paired";
constexpr std::size_t kMaxNameChars = 60;
// A heartbeat replayed after a restart does no harm, so its seq is stored at most this often.
constexpr auto kHeartbeatSaveInterval = std::chrono::minutes(1);

// The view borrows the bytes, which must outlive it.
std::string_view text_of(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// These are the code points with the Unicode White_Space property. The zero-width space 0x200B is
// not one of them and stays in a name.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The header travels in clear ahead of the ciphertext because the receiver needs it to find the
// key. It must be the same bytes that were given to seal_payload, or the tag will not verify.
std::string sealed_envelope(std::string_view device_id, std::uint64_t seq, std::span<const std::uint8_t> header,
                            const Sealed& sealed) {
    Bytes payload(header.begin(), header.end());
    payload.insert(payload.end(), sealed.output.begin(), sealed.output.end());
    return encode_envelope(EnvelopeKind::data, device_id, seq, sealed.nonce, payload);
}

Bytes data_header(const KeyId& key_id) {
    return Bytes{kDataLayout, key_id[0], key_id[1], key_id[2], key_id[3]};
}

// Records the phone's new last_seq where it outlives the program; heartbeats only now and then.
// Closes the pairing window, wiping its secret.
void close_window(RelayClientState& state) {
    if (!state.pairing_window) return;
    std::string& secret = state.pairing_window->secret;
    // The wipe has to come before the reset, which frees the string without clearing it.
    OPENSSL_cleanse(secret.data(), secret.size());
    state.pairing_window.reset();
}

// Returns false only when a save fails, which makes open_phone_data drop the message. With a
// heartbeat saved at 0 s, one at 40 s returns true without writing and one at 60 s is written
// again.
bool store_last_seq(RelayClientState& state, const PhoneKeys& phone, const Json& message, SteadyClock::time_point now) {
    if (!state.seq_store) return true;
    const auto type = message.find("type");
    const bool heartbeat = type != message.end() && type->is_string() && *type == "heartbeat";
    const std::string& id = phone.record.app_device_id;
    if (heartbeat) {
        const auto saved = state.heartbeat_saved.find(id);
        if (saved != state.heartbeat_saved.end() && now - saved->second < kHeartbeatSaveInterval) return true;
    }
    if (!state.seq_store->save(id, phone.last_seq)) return false;
    // The time is noted only after a successful save, so a heartbeat that could not be stored does
    // not hold back the next one.
    if (heartbeat) state.heartbeat_saved[id] = now;
    return true;
}

}  // namespace

// Takes only a JSON object whose "type" is a string; other members are not looked at.
std::optional<Json> read_typed_object(std::string_view plaintext) {
    auto value = parse_strict_json(plaintext);
    if (!value.ok() || !value.value().is_object()) return std::nullopt;
    const auto type = value.value().find("type");
    if (type == value.value().end() || !type->is_string()) return std::nullopt;
    return std::move(value).value();
}

std::string offer_json(const PairingOffer& offer) {
    // The replace handler swaps invalid UTF-8 for the replacement character, where the default
    // handler would throw. Joining the text by hand keeps the members in this order, while Json
    // would sort them by key.
    const auto quoted = [](const std::string& text) { return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace); };
    return "{\"v\":1,\"device_id\":" + quoted(offer.device_id) + ",\"pubkey\":" + quoted(offer.pubkey) +
           ",\"pairing_secret\":" + quoted(offer.pairing_secret) + ",\"relay_url\":" + quoted(offer.relay_url) +
           ",\"callsign\":" + quoted(offer.callsign) + ",\"claim_code\":" + quoted(offer.claim_code) + "}";
}

// A session longer than long_session clears the count. One of exactly that length still counts as
// a failure, so 2 becomes 3.
std::uint32_t next_failure_count(std::uint32_t failures, std::chrono::milliseconds length, const RelayTimings& timings) {
    return length > timings.long_session ? 0 : failures + 1;
}

// The delay grows over the first four entries, which must exist, and stays at index 3 from the
// third failure on.
std::chrono::milliseconds reconnect_delay(std::uint32_t failures, const RelayTimings& timings) {
    return timings.reconnect[std::min<std::uint32_t>(failures, 3)];
}

// Reports once per state, however often the source fails, so that repeated sealing attempts do not
// flood the report.
bool RelayClientState::random_failed() {
    if (!random_failure_reported && report) report("Remote - the system's random source failed; nothing is sealed");
    random_failure_reported = true;
    return false;
}

RelayClientState make_client_state(const RelayConfig& config, std::int64_t now_ms) {
    RelayClientState state;
    state.relay_url = config.relay_url;
    state.account_token = config.account_token;
    state.device_id = config.device_id;
    state.callsign = config.callsign;
    state.identity = Identity{config.secret_key, config.public_key};
    state.seq_store = config.seq_store;
    // Without a reader or random source in the config, the state keeps the ones it was constructed
    // with.
    if (config.reader) state.reader = config.reader;
    if (config.random) state.random = config.random;
    state.report = config.report;
    register_known_secret(config.account_token);
    register_known_secret(base64_encode(config.secret_key.bytes));
    for (const PairedRecord& record : config.paired) {
        // Only usable records count towards the two. Of three records with the first unreadable,
        // the second and third are kept.
        if (state.phone_keys.size() == 2) break;
        auto keys = phone_keys_from_record(state.identity, record);
        if (!keys) continue;
        // Restoring the number keeps messages accepted before a restart from being accepted again.
        if (state.seq_store) keys->last_seq = state.seq_store->load(record.app_device_id);
        state.phone_keys.push_back(std::move(*keys));
    }
    // Starting from the clock puts new numbers above those of an earlier run, as long as the clock
    // has not gone back and that run sent fewer than one frame per millisecond on average.
    state.out_seq = now_ms > 0 ? static_cast<std::uint64_t>(now_ms) : 1;
    return state;
}

// Each phone has its own key and header, so each needs its own frame and its own number: with
// out_seq at 1000, two phones get 1001 and 1002. No phones means no frames.
std::vector<std::string> seal_for_all_phones(RelayClientState& state, std::string_view plaintext) {
    std::vector<std::string> frames;
    for (const PhoneKeys& phone : state.phone_keys) {
        const std::uint64_t seq = state.out_seq + 1;
        const Bytes header = data_header(phone.key_id);
        const auto sealed = seal_payload(phone.key_d2p.bytes, kDecoderToPhone, seq, header, state.device_id,
                                         bytes_of(plaintext), state.random);
        // Frames already sealed in this call are dropped too, but their numbers stay used.
        if (!sealed) {
            state.random_failed();
            return {};
        }
        state.out_seq = seq;
        frames.push_back(sealed_envelope(state.device_id, seq, header, *sealed));
    }
    return frames;
}

// Each refusal gives the same empty result. The number is checked before the costly decryption,
// yet last_seq moves only after the tag verifies, so a frame that does not open cannot block later
// real ones.
InboundResult open_phone_data(RelayClientState& state, const Envelope& envelope, SteadyClock::time_point now) {
    const Bytes& payload = envelope.payload;
    if (payload.size() < kDataHeaderBytes + 1 || payload[0] != kDataLayout) return {};
    const std::span<const std::uint8_t> header(payload.data(), kDataHeaderBytes);
    const auto phone = std::find_if(state.phone_keys.begin(), state.phone_keys.end(), [&](const PhoneKeys& keys) {
        return same_bytes(keys.key_id, header.subspan(1));
    });
    // Gaps are fine but repeats and late arrivals are not: with last_seq at 40, frame 50 is taken,
    // and 45 is then refused.
    if (phone == state.phone_keys.end() || envelope.seq <= phone->last_seq) return {};
    const auto plaintext = open_payload(phone->key_p2d.bytes, kPhoneToDecoder, envelope.seq, header, envelope.device_id,
                                        envelope.nonce, std::span(payload).subspan(kDataHeaderBytes));
    if (!plaintext) return {};
    // Used up before it is read, so that a message that opens but does not read cannot come again.
    phone->last_seq = envelope.seq;
    auto message = state.reader(text_of(*plaintext));
    if (!message) return {};
    // A command is not passed on unless its number could be stored; otherwise it might be accepted
    // again after a restart.
    if (!store_last_seq(state, *phone, *message, now)) return {};
    InboundResult result;
    // The sender's id comes from the record whose key opened the message, not from anything the
    // message says.
    result.phone_command = PhoneCommand{CommandSource::phone, phone->record.app_device_id, std::move(*message)};
    return result;
}

// Works on character offsets so that neither trimming nor the length limit splits a UTF-8
// sequence. A byte that does not decode counts as one character. For "  Bob " there are six
// characters, first ends at 2 and last at 5, leaving "Bob".
std::string trimmed_phone_name(std::string_view name) {
    std::vector<std::pair<std::size_t, std::size_t>> chars;  // offset and length of each character
    for (std::size_t at = 0; at < name.size();) {
        const auto c = decode_utf8(name.substr(at));
        const std::size_t length = c ? c->length : 1;
        chars.emplace_back(at, length);
        at += length;
    }
    const auto space_at = [&](std::size_t i) {
        const auto c = decode_utf8(name.substr(chars[i].first, chars[i].second));
        return c && is_white_space(c->code);
    };
    std::size_t first = 0, last = chars.size();
    while (first < last && space_at(first)) ++first;
    while (last > first && space_at(last - 1)) --last;
    // The limit applies after trimming, so leading spaces do not use it up: with first at 2 and
    // last at 100, last becomes 62.
    last = std::min(last, first + kMaxNameChars);
    if (first == last) return {};
    const std::size_t begin = chars[first].first;
    const std::size_t end = chars[last - 1].first + chars[last - 1].second;
    return to_valid_utf8(name.substr(begin, end - begin));
}

std::optional<PairingOffer> open_pairing_window(RelayClientState& state, SteadyClock::duration ttl,
                                                SteadyClock::time_point now) {
    // Both values are drawn before the old window is touched, so a failed source leaves an open
    // window working. Each is 16 bytes, or 32 hex digits.
    auto secret = random_hex(16, state.random);
    auto claim = random_hex(16, state.random);
    if (!secret || !claim) {
        state.random_failed();
        return std::nullopt;
    }
    register_known_secret(*secret);
    register_known_secret(*claim);
    // Opening a new window ends the old one, so an earlier offer's secret no longer pairs.
    close_window(state);
    state.pairing_window = PairingWindow{*secret, now + ttl};
    return PairingOffer{state.device_id, base64_encode(state.identity.public_key), *secret, state.relay_url,
                        state.callsign, *claim};
}

// Nothing in the phone list changes until the request has opened, the new keys exist and the reply
// is sealed. A request arriving exactly at the deadline still counts.
InboundResult handle_pair_request(RelayClientState& state, const Envelope& envelope, SteadyClock::time_point now) {
    if (!state.pairing_window) return {};
    if (now > state.pairing_window->deadline) {
        close_window(state);
        return {};
    }
    const Bytes& payload = envelope.payload;
    if (payload.size() < kPairingHeaderBytes + 1 || payload[0] != kPairingLayout) return {};
    const std::span<const std::uint8_t> header(payload.data(), kPairingHeaderBytes);
    // The phone's public key follows the layout byte in clear, since it is needed to derive the
    // keys that open the rest.
    const std::span<const std::uint8_t, 32> phone_public(payload.data() + 1, 32);
    const std::string secret = state.pairing_window->secret;
    // With the window's secret as salt, only a phone that knows the secret arrives at the same
    // keys.
    const auto pairing_keys = derive_direction_keys(state.identity.secret_key.bytes, phone_public,
                                                    state.identity.public_key, phone_public, bytes_of(secret));
    if (!pairing_keys) return {};
    const auto plaintext = open_payload(pairing_keys->key_p2d.bytes, kPhoneToDecoder, envelope.seq, header,
                                        envelope.device_id, envelope.nonce,
                                        std::span(payload).subspan(kPairingHeaderBytes));
    // A request that does not open leaves the window as it was, so the right phone can still pair
    // until the deadline.
    if (!plaintext) return {};
    const auto request = parse_strict_json(text_of(*plaintext));
    if (!request.ok() || !request.value().is_object()) return {};
    const Json& fields = request.value();
    const auto app_id = fields.find("app_device_id");
    const auto name = fields.find("name");
    if (app_id == fields.end() || !app_id->is_string() || name == fields.end() || !name->is_string()) return {};
    const std::string app_device_id = app_id->get<std::string>();

    const KeyId key_id = key_id_of(phone_public);
    const auto& keys = state.phone_keys;
    // Incoming data is matched to a phone by key id alone, so two phones must not share one. The
    // same phone pairing again with its old key is no conflict.
    const bool key_conflict = std::any_of(keys.begin(), keys.end(), [&](const PhoneKeys& k) {
        return same_bytes(k.key_id, key_id) && k.record.app_device_id != app_device_id;
    });
    const bool known = std::any_of(keys.begin(), keys.end(),
                                   [&](const PhoneKeys& k) { return k.record.app_device_id == app_device_id; });
    // A known phone may pair again even when two are stored, because it replaces its own entry.
    const bool accept = !key_conflict && (known || keys.size() < 2);

    InboundResult result;
    std::optional<PhoneKeys> new_phone;
    if (accept) {
        PairedRecord record{app_device_id, base64_encode(phone_public), trimmed_phone_name(name->get<std::string>())};
        // These are the lasting keys, made with the protocol salt; the reply below still uses the
        // pairing keys.
        new_phone = phone_keys_from_record(state.identity, record);
        if (!new_phone) return {};
        result.paired_record = record;
    }
    const std::string reply = accept ? R"({"ok":true,"error":null})"
                                     : std::string(R"({"ok":false,"error":")") + std::string(kTwoPhonesPaired) + "\"}";
    const std::uint64_t reply_seq = state.out_seq + 1;
    const auto sealed = seal_payload(pairing_keys->key_d2p.bytes, kDecoderToPhone, reply_seq, header,
                                     envelope.device_id, bytes_of(reply), state.random);
    if (!sealed) {
        state.random_failed();
        return {};
    }
    state.out_seq = reply_seq;
    result.outgoing.push_back(sealed_envelope(envelope.device_id, reply_seq, header, *sealed));
    // After a refusal the window stays open and the result carries no record to save.
    if (!accept) return result;

    // Removing the old entry first keeps one entry per phone and at most two in all.
    std::erase_if(state.phone_keys, [&](const PhoneKeys& k) { return k.record.app_device_id == app_device_id; });
    state.phone_keys.push_back(std::move(*new_phone));
    // Without this, the first heartbeat under the new keys could go unstored for up to a minute.
    state.heartbeat_saved.erase(app_device_id);
    // New keys: the phone numbers its messages afresh.
    if (state.seq_store) state.seq_store->save(app_device_id, 0);
    close_window(state);
    const PhoneKeys& added = state.phone_keys.back();
    // The new phone gets the last status at once instead of waiting for the next one. It is sealed
    // with the lasting keys and numbered after the reply: 1001 for the reply, then 1002.
    if (state.peer_online && state.cached_status) {
        const std::uint64_t status_seq = state.out_seq + 1;
        const Bytes status_header = data_header(added.key_id);
        const auto status = seal_payload(added.key_d2p.bytes, kDecoderToPhone, status_seq, status_header,
                                         envelope.device_id, bytes_of(*state.cached_status), state.random);
        if (status) {
            state.out_seq = status_seq;
            result.outgoing.push_back(sealed_envelope(envelope.device_id, status_seq, status_header, *status));
        } else {
            // A status that cannot be sealed does not undo the pairing; the reply is still
            // returned.
            state.random_failed();
        }
    }
    return result;
}

}  // namespace wyr::remote
