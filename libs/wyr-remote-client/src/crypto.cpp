/*
 * Turns a key agreement between a decoder and a phone into two keys, one per direction, and seals
 * or opens messages with them. An X25519 result goes through HKDF over HMAC-SHA256 to the
 * direction keys; seal_payload and open_payload then combine such a key with additional data from
 * build_aad, which both ends must build byte for byte alike. A failed agreement, a tag that does
 * not verify and a failed random source come back as an empty optional. The functions share no
 * state between calls, and sealing takes its randomness from the source passed in.
 */
#include "wyr/remote/crypto.hpp"

#include <memory>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include "wyr/remote/protocol_constants.hpp"

namespace wyr::remote {
namespace {

// The deleters let unique_ptr own OpenSSL handles, so the early returns below free whatever was
// made up to that point.
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// OpenSSL takes these lengths as int. The cast does not check, so a size must fit in an int to
// keep its value.
int as_int(std::size_t size) {
    return static_cast<int>(size);
}

// One ChaCha20-Poly1305 pass; `encrypt` picks the direction. Returns false when the tag does
// not verify.
bool chacha_poly(bool encrypt, std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> nonce,
                 std::span<const std::uint8_t> aad, std::span<const std::uint8_t> in, std::uint8_t* out,
                 std::uint8_t* tag) {
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return false;
    // The cipher is chosen first, without key or nonce, because the nonce length has to be set
    // before the nonce itself is read two steps later.
    if (EVP_CipherInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, nullptr, nullptr, encrypt) != 1) return false;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, as_int(nonce.size()), nullptr) != 1) return false;
    if (EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data(), encrypt) != 1) return false;
    int length = 0;
    // A null output pointer marks the input as additional data: covered by the tag but not
    // encrypted. It has to go in before the payload.
    if (!aad.empty() && EVP_CipherUpdate(ctx.get(), nullptr, &length, aad.data(), as_int(aad.size())) != 1) {
        return false;
    }
    // The output is exactly as long as the input. When opening, these bytes are written before the
    // tag is checked, so they must not be used until the final call succeeds.
    if (!in.empty() && EVP_CipherUpdate(ctx.get(), out, &length, in.data(), as_int(in.size())) != 1) return false;
    // The expected tag has to be in place before the final call, which does the comparison.
    if (!encrypt && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, as_int(kTagBytes), tag) != 1) return false;
    // This cipher has no bytes left to flush at the end; the buffer only gives the final call a
    // place to write.
    std::uint8_t rest[16];
    if (EVP_CipherFinal_ex(ctx.get(), rest, &length) != 1) return false;
    // The tag covers everything fed in, so it can be fetched only after the final call.
    if (encrypt && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, as_int(kTagBytes), tag) != 1) return false;
    return true;
}

}  // namespace

SecretKey::SecretKey(std::span<const std::uint8_t, 32> from) {
    std::copy(from.begin(), from.end(), bytes.begin());
}

// OPENSSL_cleanse is used because a plain memset on memory about to die may be optimized away.
// Each copy of a key wipes itself in this way.
SecretKey::~SecretKey() {
    OPENSSL_cleanse(bytes.data(), bytes.size());
}

bool system_random(std::span<std::uint8_t> out) {
    // An empty request succeeds without drawing anything. RAND_bytes can report failure as 0 or as
    // -1, hence the comparison with 1.
    return out.empty() || RAND_bytes(out.data(), as_int(out.size())) == 1;
}

Digest sha256(std::span<const std::uint8_t> data) {
    Digest out;
    SHA256(data.data(), data.size(), out.data());
    return out;
}

Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
    Digest out;
    unsigned length = 0;
    // An empty span may hold a null pointer, which OpenSSL's HMAC setup can take as "keep the
    // earlier key". A real address with length zero asks for an empty key instead.
    static const std::uint8_t no_key = 0;
    HMAC(EVP_sha256(), key.empty() ? &no_key : key.data(), as_int(key.size()), data.data(), data.size(), out.data(),
         &length);
    return out;
}

// The salt is the HMAC key and the secret input is the data; swapping them would give other keys
// than the peer derives.
Digest hkdf_extract(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm) {
    return hmac_sha256(salt, ikm);
}

// Each block is the HMAC of the previous block, the info and a counter starting at 1. A length of
// 32 takes one round; 40 takes two, making 64 bytes that are cut to 40. The counter is a single
// byte, so length must not exceed 255 * 32 = 8160.
Bytes hkdf_expand(std::span<const std::uint8_t> prk, std::span<const std::uint8_t> info, std::size_t length) {
    Bytes out;
    Bytes block;
    for (std::uint8_t counter = 1; out.size() < length; ++counter) {
        Bytes input = block;
        input.insert(input.end(), info.begin(), info.end());
        input.push_back(counter);
        const Digest next = hmac_sha256(prk, input);
        block.assign(next.begin(), next.end());
        out.insert(out.end(), block.begin(), block.end());
        // The input contains the previous block, which is key material, so it is wiped before its
        // memory is released.
        OPENSSL_cleanse(input.data(), input.size());
    }
    OPENSSL_cleanse(block.data(), block.size());
    out.resize(length);
    return out;
}

std::optional<SecretKey> x25519(std::span<const std::uint8_t, 32> scalar, std::span<const std::uint8_t, 32> u) {
    // Clamping works on a copy, so the caller's scalar stays as it was. It clears the low three
    // bits and the top bit and sets the one below the top: a first byte of 0xFF becomes 0xF8, and
    // a last byte of 0x00 becomes 0x40.
    SecretKey clamped(scalar);
    clamped.bytes[0] &= 248;
    clamped.bytes[31] &= 127;
    clamped.bytes[31] |= 64;
    Pkey own(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, clamped.bytes.data(), 32));
    Pkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, u.data(), 32));
    if (!own || !peer) return std::nullopt;
    PkeyCtx ctx(EVP_PKEY_CTX_new(own.get(), nullptr));
    std::size_t length = 32;
    SecretKey shared;
    // OpenSSL itself refuses an all-zero result; the check below holds whatever it does.
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1 ||
        EVP_PKEY_derive(ctx.get(), shared.bytes.data(), &length) != 1 || length != 32) {
        return std::nullopt;
    }
    const std::array<std::uint8_t, 32> zero{};
    // A peer key of small order gives an all-zero result whatever the secret is, so such a result
    // must not become key material.
    if (same_bytes(shared.bytes, zero)) return std::nullopt;
    return shared;
}

// OpenSSL clamps the secret itself here, so the public key matches what x25519 computes from the
// same unclamped bytes.
Digest x25519_public(std::span<const std::uint8_t, 32> secret) {
    Digest out{};
    Pkey own(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, secret.data(), 32));
    std::size_t length = out.size();
    if (own) EVP_PKEY_get_raw_public_key(own.get(), out.data(), &length);
    return out;
}

// Returns the ciphertext with the tag right behind it, the layout aead_open takes apart. A nonce
// must not be used twice with the same key.
Bytes aead_seal(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> nonce,
                std::span<const std::uint8_t> aad, std::span<const std::uint8_t> plaintext) {
    Bytes out(plaintext.size() + kTagBytes);
    chacha_poly(true, key, nonce, aad, plaintext, out.data(), out.data() + plaintext.size());
    return out;
}

std::optional<Bytes> aead_open(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> nonce,
                               std::span<const std::uint8_t> aad, std::span<const std::uint8_t> sealed) {
    // The size check must come before the subtraction, which would otherwise wrap to a huge
    // length. Input of exactly kTagBytes is allowed and opens to an empty message.
    if (nonce.size() != kNonceBytes || sealed.size() < kTagBytes) return std::nullopt;
    const std::size_t length = sealed.size() - kTagBytes;
    Bytes out(length);
    std::uint8_t tag[kTagBytes];
    std::copy(sealed.begin() + static_cast<std::ptrdiff_t>(length), sealed.end(), tag);
    if (!chacha_poly(false, key, nonce, aad, sealed.first(length), out.data(), tag)) {
        // The buffer already holds decrypted bytes that failed the check, so they are wiped and
        // not handed out.
        OPENSSL_cleanse(out.data(), out.size());
        return std::nullopt;
    }
    return out;
}

// CRYPTO_memcmp takes the same time wherever the first difference lies; only the lengths are
// compared openly.
bool same_bytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Each side passes its own secret and the other's public key and reaches the same shared value.
// The decoder and phone keys keep their fixed places whoever calls, or the two sides would derive
// different keys. The salt separates uses: pairing passes the window's secret, lasting keys the
// protocol salt.
std::optional<DirectionKeys> derive_direction_keys(std::span<const std::uint8_t, 32> own_secret,
                                                   std::span<const std::uint8_t, 32> peer_public,
                                                   std::span<const std::uint8_t, 32> decoder_public,
                                                   std::span<const std::uint8_t, 32> phone_public,
                                                   std::span<const std::uint8_t> salt) {
    const auto shared = x25519(own_secret, peer_public);
    if (!shared) return std::nullopt;
    SecretKey prk(hkdf_extract(salt, shared->bytes));
    DirectionKeys keys;
    // Different labels give unrelated keys from the same prk, so a message sealed for one
    // direction does not open as one for the other.
    keys.key_d2p = SecretKey(hkdf_expand_label(prk.bytes, kDecoderToPhoneLabel, decoder_public, phone_public));
    keys.key_p2d = SecretKey(hkdf_expand_label(prk.bytes, kPhoneToDecoderLabel, decoder_public, phone_public));
    return keys;
}

Digest hkdf_expand_label(std::span<const std::uint8_t> prk, std::string_view label,
                         std::span<const std::uint8_t, 32> decoder_public,
                         std::span<const std::uint8_t, 32> phone_public) {
    Bytes info(label.begin(), label.end());
    info.insert(info.end(), decoder_public.begin(), decoder_public.end());
    info.insert(info.end(), phone_public.begin(), phone_public.end());
    Bytes okm = hkdf_expand(prk, info, 32);
    Digest out;
    std::copy(okm.begin(), okm.end(), out.begin());
    OPENSSL_cleanse(okm.data(), okm.size());
    return out;
}

// The layout is one direction byte, seq as eight bytes with the highest first, the header, then
// the device id. A seq of 258 ends in the bytes 1 and 2. With a 5-byte header and a 10-byte id the
// result is 24 bytes long.
Bytes build_aad(std::uint8_t direction, std::uint64_t seq, std::span<const std::uint8_t> header,
                std::string_view device_id) {
    Bytes aad;
    aad.reserve(9 + header.size() + device_id.size());
    aad.push_back(direction);
    for (int shift = 56; shift >= 0; shift -= 8) aad.push_back(static_cast<std::uint8_t>(seq >> shift));
    aad.insert(aad.end(), header.begin(), header.end());
    const auto id = bytes_of(device_id);
    aad.insert(aad.end(), id.begin(), id.end());
    return aad;
}

// The nonce is drawn afresh for each message and does not depend on seq, which is bound only
// through the additional data.
std::optional<Sealed> seal_payload(std::span<const std::uint8_t, 32> key, std::uint8_t direction, std::uint64_t seq,
                                   std::span<const std::uint8_t> header, std::string_view device_id,
                                   std::span<const std::uint8_t> plaintext, const RandomSource& random) {
    Sealed sealed;
    sealed.nonce.resize(kNonceBytes);
    if (!random(sealed.nonce)) return std::nullopt;
    sealed.output = aead_seal(key, sealed.nonce, build_aad(direction, seq, header, device_id), plaintext);
    return sealed;
}

// The additional data is rebuilt from the received values, so a changed direction, seq, header or
// device id makes the tag fail.
std::optional<Bytes> open_payload(std::span<const std::uint8_t, 32> key, std::uint8_t direction, std::uint64_t seq,
                                  std::span<const std::uint8_t> header, std::string_view device_id,
                                  std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> sealed) {
    return aead_open(key, nonce, build_aad(direction, seq, header, device_id), sealed);
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        out += kDigits[byte >> 4];
        out += kDigits[byte & 15];
    }
    return out;
}

std::optional<std::string> random_hex(std::size_t n, const RandomSource& random) {
    Bytes bytes(n);
    if (!random(bytes)) return std::nullopt;
    std::string out = to_hex(bytes);
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return out;
}

// Four bytes keep message headers short, but two keys can share an id; handle_pair_request checks
// for that before it adds a phone.
KeyId key_id_of(std::span<const std::uint8_t, 32> phone_public) {
    const Digest digest = sha256(phone_public);
    KeyId id;
    std::copy(digest.begin(), digest.begin() + 4, id.begin());
    return id;
}

std::optional<PhoneKeys> phone_keys_from_record(const Identity& identity, const PairedRecord& record) {
    const auto phone_public = base64_decode(record.public_key);
    // The span below has a fixed size of 32, so the decoded length has to be checked first.
    if (!phone_public || phone_public->size() != 32) return std::nullopt;
    const std::span<const std::uint8_t, 32> phone{phone_public->data(), 32};
    auto keys = derive_direction_keys(identity.secret_key.bytes, phone, identity.public_key, phone,
                                      bytes_of(kProtocolSalt));
    if (!keys) return std::nullopt;
    // The sequence number starts at 0 here; make_client_state replaces it with the stored one.
    return PhoneKeys{record, keys->key_d2p, keys->key_p2d, 0, key_id_of(phone)};
}

}  // namespace wyr::remote
