/*
 * Plays the phone's side of the protocol: it pairs with a decoder, then seals commands and opens
 * the data sent back. The constructor makes the phone's key pair. scan has to come next, because
 * it stores the decoder's key, the device id and the pairing secret that the later steps use. Pair
 * requests and replies derive their keys afresh on each call, while command and open use the pair
 * that use_session_keys stores. Outgoing messages pass through sealed and envelope, incoming ones
 * through open_envelope, and aad builds the extra bytes that both directions authenticate.
 */
#include "fake_phone.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <stdexcept>

#include "wyr/remote/protocol_constants.hpp"

namespace wyr::remote::testing {
namespace {

using Buffer = std::vector<unsigned char>;

std::string b64(const unsigned char* data, std::size_t size) {
    // The encoded length counts a terminating zero. A 32-byte key gives 45 here and 44 characters
    // once the last is cut off.
    std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
}

Buffer unb64(const std::string& text) {
    // Base64 text is longer than the bytes it holds, so its own size is always room enough; 44
    // characters shrink to 32 bytes after decoding.
    Buffer out(text.size());
    std::size_t length = 0;
    // With no end pointer passed, libsodium also reports failure when characters are left over, so
    // trailing text is refused and not silently dropped.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        throw std::runtime_error("not Base64");
    }
    out.resize(length);
    return out;
}

// Uses the multi-part calls because they take a key of any length. The one-shot function expects
// exactly 32 bytes, and the salts used as keys here are strings.
Buffer hmac(const Buffer& key, const Buffer& data) {
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, key.data(), key.size());
    crypto_auth_hmacsha256_update(&state, data.data(), data.size());
    Buffer out(32);
    crypto_auth_hmacsha256_final(&state, out.data());
    return out;
}

// HKDF-SHA256 with one block of output per label.
void derive(const unsigned char* own_secret, const unsigned char* peer_public, const unsigned char* decoder_public,
            const unsigned char* phone_public, const std::string& salt, unsigned char* d2p, unsigned char* p2d) {
    unsigned char shared[32];
    if (crypto_scalarmult(shared, own_secret, peer_public) != 0) throw std::runtime_error("small-order key");
    // The extract step: the salt is the HMAC key and the shared secret is the data. Swapping them
    // would give different keys from the decoder's.
    const Buffer prk = hmac(Buffer(salt.begin(), salt.end()), Buffer(shared, shared + 32));
    // Each direction gets its own key from its own label. The decoder's public key goes before the
    // phone's whichever side derives, and the closing 1 is HKDF's block counter. One HMAC-SHA256
    // block is 32 bytes, exactly a key, so no second block is needed.
    for (auto [label, out] : {std::pair{kDecoderToPhoneLabel, d2p}, std::pair{kPhoneToDecoderLabel, p2d}}) {
        Buffer info(label.begin(), label.end());
        info.insert(info.end(), decoder_public, decoder_public + 32);
        info.insert(info.end(), phone_public, phone_public + 32);
        info.push_back(1);
        const Buffer okm = hmac(prk, info);
        std::copy(okm.begin(), okm.end(), out);
    }
}

Buffer aad(unsigned char direction, std::uint64_t seq, const Buffer& header, const std::string& device_id) {
    Buffer out{direction};
    // Writes seq as eight bytes, highest first: 258 becomes 0, 0, 0, 0, 0, 0, 1, 2.
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(seq >> shift));
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), device_id.begin(), device_id.end());
    return out;
}

// Joined by hand because nlohmann::json sorts its keys and would put device_id before v. Only
// device_id needs dump for its escapes; Base64 has no characters that JSON must escape.
std::string envelope(const std::string& kind, const std::string& device_id, std::uint64_t seq, const Buffer& nonce,
                     const Buffer& payload) {
    // The phone's own writer, key order as the protocol fixes it.
    return "{\"v\":1,\"kind\":\"" + kind + "\",\"device_id\":" + nlohmann::json(device_id).dump() +
           ",\"seq\":" + std::to_string(seq) + ",\"ts\":1700000000000,\"nonce\":\"" + b64(nonce.data(), nonce.size()) +
           "\",\"payload\":\"" + b64(payload.data(), payload.size()) + "\"}";
}

// The payload is kept whole, header included, so that open_pair_reply can check the header after
// decryption.
struct Opened {
    std::uint64_t seq;
    Buffer payload;
    std::string plaintext;
};

// Returns nothing when the nonce has the wrong size, the payload is too short or the tag does not
// match. Text that is not JSON, lacks a member or holds bad Base64 throws instead.
std::optional<Opened> open_envelope(const std::string& text, const unsigned char* key, std::size_t header_size,
                                    const std::string& device_id) {
    const auto json = nlohmann::json::parse(text);
    Opened opened{json.at("seq").get<std::uint64_t>(), unb64(json.at("payload")), {}};
    const Buffer nonce = unb64(json.at("nonce"));
    // The 16 is the authentication tag, present even for an empty plaintext. Without this check a
    // short payload would make the header copy run past the end and the size below wrap around.
    if (nonce.size() != crypto_aead_chacha20poly1305_ietf_NPUBBYTES || opened.payload.size() < header_size + 16) {
        return std::nullopt;
    }
    const Buffer header(opened.payload.begin(), opened.payload.begin() + static_cast<long>(header_size));
    const Buffer ad = aad(kDecoderToPhone, opened.seq, header, json.at("device_id").get<std::string>());
    Buffer plain(opened.payload.size() - header_size);
    unsigned long long length = 0;
    if (crypto_aead_chacha20poly1305_ietf_decrypt(plain.data(), &length, nullptr, opened.payload.data() + header_size,
                                                  opened.payload.size() - header_size, ad.data(), ad.size(),
                                                  nonce.data(), key) != 0) {
        return std::nullopt;
    }
    opened.plaintext.assign(plain.begin(), plain.begin() + static_cast<long>(length));
    return opened;
}

std::string sealed(const std::string& kind, const std::string& device_id, std::uint64_t seq, const Buffer& header,
                   const unsigned char* key, const std::string& plaintext) {
    Buffer nonce(crypto_aead_chacha20poly1305_ietf_NPUBBYTES);
    randombytes_buf(nonce.data(), nonce.size());
    const Buffer ad = aad(kPhoneToDecoder, seq, header, device_id);
    Buffer payload = header;
    // The header stays readable in front, followed by ciphertext and tag. With a 5-byte header,
    // "{}" makes 5 + 2 + 16 = 23 bytes.
    payload.resize(header.size() + plaintext.size() + 16);
    unsigned long long length = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(payload.data() + header.size(), &length,
                                              reinterpret_cast<const unsigned char*>(plaintext.data()),
                                              plaintext.size(), ad.data(), ad.size(), nullptr, nonce.data(), key);
    return envelope(kind, device_id, seq, nonce, payload);
}

}  // namespace

FakePhone::FakePhone(std::string app_device_id) : app_device_id_(std::move(app_device_id)) {
    // sodium_init returns 1 when it has already run, so a test can create several phones; only a
    // negative result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
    randombytes_buf(secret_, sizeof secret_);
    crypto_scalarmult_base(public_, secret_);
}

std::string FakePhone::public_key_b64() const {
    return b64(public_, 32);
}

// Replaces what came from an earlier offer but leaves the phone's own key pair and session keys
// alone, so a phone can scan again and keep its identity.
void FakePhone::scan(const std::string& offer_json) {
    const auto offer = nlohmann::json::parse(offer_json);
    const Buffer key = unb64(offer.at("pubkey"));
    std::copy(key.begin(), key.end(), decoder_public_);
    device_id_ = offer.at("device_id");
    pairing_secret_ = offer.at("pairing_secret");
}

std::string FakePhone::pair_request(std::uint64_t seq, const std::string& name, std::optional<std::string> secret,
                                    std::optional<std::string> request) const {
    unsigned char d2p[32], p2d[32];
    derive(secret_, decoder_public_, decoder_public_, public_, secret.value_or(pairing_secret_), d2p, p2d);
    Buffer header{kPairingLayout};
    // The full public key travels unencrypted because the decoder needs it to derive the key that
    // opens the rest.
    header.insert(header.end(), public_, public_ + 32);
    const std::string plaintext =
        request.value_or(nlohmann::json{{"app_device_id", app_device_id_}, {"name", name}}.dump());
    return sealed("pair", device_id_, seq, header, p2d, plaintext);
}

std::optional<nlohmann::json> FakePhone::open_pair_reply(const std::string& text) const {
    unsigned char d2p[32], p2d[32];
    // Uses the secret of the last scanned offer, so a reply has to be opened before the phone
    // scans another one.
    derive(secret_, decoder_public_, decoder_public_, public_, pairing_secret_, d2p, p2d);
    const auto opened = open_envelope(text, d2p, kPairingHeaderBytes, device_id_);
    if (!opened) return std::nullopt;
    EXPECT_EQ(opened->payload[0], kPairingLayout);
    EXPECT_TRUE(std::equal(public_, public_ + 32, opened->payload.begin() + 1));
    return nlohmann::json::parse(opened->plaintext);
}

void FakePhone::use_session_keys() {
    derive(secret_, decoder_public_, decoder_public_, public_, std::string(kProtocolSalt), d2p_, p2d_);
}

std::string FakePhone::command(std::uint64_t seq, const std::string& plaintext) const {
    // The first four bytes of the key's SHA-256 tell the decoder which phone is speaking, in place
    // of the full key that a pair request carries.
    unsigned char digest[32];
    crypto_hash_sha256(digest, public_, 32);
    Buffer header{kDataLayout, digest[0], digest[1], digest[2], digest[3]};
    return sealed("data", device_id_, seq, header, p2d_, plaintext);
}

std::optional<std::string> FakePhone::open(const std::string& text) {
    const auto opened = open_envelope(text, d2p_, kDataHeaderBytes, device_id_);
    if (!opened) return std::nullopt;
    // Reached only after a successful decryption, so frames meant for another phone do not count.
    // The first seq may be any number; after 5, another 5 or a 4 fails the test, though the
    // plaintext is still returned.
    if (!seqs_.empty()) {
        EXPECT_GT(opened->seq, seqs_.back()) << "the decoder's seq must rise";
    }
    seqs_.push_back(opened->seq);
    return opened->plaintext;
}

}  // namespace wyr::remote::testing
