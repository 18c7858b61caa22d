#pragma once
// Key agreement and sealing between the decoder and its phones: X25519, HKDF-SHA256 direction
// keys and ChaCha20-Poly1305, all from OpenSSL. Secret bytes are wiped when they go.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "wyr/remote/wire.hpp"

namespace wyr::remote {

// A text's bytes as the cipher functions take them, without a copy.
inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

using Digest = std::array<std::uint8_t, 32>;
using KeyId = std::array<std::uint8_t, 4>;

// 32 secret bytes, wiped on destruction.
struct SecretKey {
    std::array<std::uint8_t, 32> bytes{};
    SecretKey() = default;
    explicit SecretKey(std::span<const std::uint8_t, 32> from);
    SecretKey(const SecretKey& other) = default;
    SecretKey& operator=(const SecretKey& other) = default;
    ~SecretKey();
};

// Fills the span from a random source; false when the source cannot deliver.
using RandomSource = std::function<bool(std::span<std::uint8_t>)>;
// The operating system's source (OpenSSL's RAND_bytes).
bool system_random(std::span<std::uint8_t> out);

// SHA-256 and HMAC-SHA256.
Digest sha256(std::span<const std::uint8_t> data);
Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);
// HKDF (RFC 5869) over HMAC-SHA256.
Digest hkdf_extract(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm);
Bytes hkdf_expand(std::span<const std::uint8_t> prk, std::span<const std::uint8_t> info, std::size_t length);

// X25519 of the clamped scalar with the point u; none when the result is all zeros (a point
// of small order).
std::optional<SecretKey> x25519(std::span<const std::uint8_t, 32> scalar, std::span<const std::uint8_t, 32> u);
// The public key of a secret key.
Digest x25519_public(std::span<const std::uint8_t, 32> secret);

// ChaCha20-Poly1305 with a 12-byte nonce: the ciphertext followed by the 16-byte tag.
Bytes aead_seal(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> nonce,
                std::span<const std::uint8_t> aad, std::span<const std::uint8_t> plaintext);
// None when the nonce is not 12 bytes, the input is shorter than a tag, or the tag is wrong.
std::optional<Bytes> aead_open(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> nonce,
                               std::span<const std::uint8_t> aad, std::span<const std::uint8_t> sealed);

// Constant-time equality of two byte strings of the same length.
bool same_bytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

struct DirectionKeys {
    SecretKey key_d2p;
    SecretKey key_p2d;
};

// Both direction keys from the X25519 secret shared with the peer; the info of each names the
// decoder's public key first. None when the shared secret is all zeros.
std::optional<DirectionKeys> derive_direction_keys(std::span<const std::uint8_t, 32> own_secret,
                                                   std::span<const std::uint8_t, 32> peer_public,
                                                   std::span<const std::uint8_t, 32> decoder_public,
                                                   std::span<const std::uint8_t, 32> phone_public,
                                                   std::span<const std::uint8_t> salt);
Digest hkdf_expand_label(std::span<const std::uint8_t> prk, std::string_view label,
                         std::span<const std::uint8_t, 32> decoder_public,
                         std::span<const std::uint8_t, 32> phone_public);

// direction || seq (big-endian) || header || device id.
Bytes build_aad(std::uint8_t direction, std::uint64_t seq, std::span<const std::uint8_t> header,
                std::string_view device_id);

struct Sealed {
    Bytes nonce;
    Bytes output;  // ciphertext and tag
};
// Seals under a fresh random nonce; none when the random source fails.
std::optional<Sealed> seal_payload(std::span<const std::uint8_t, 32> key, std::uint8_t direction, std::uint64_t seq,
                                   std::span<const std::uint8_t> header, std::string_view device_id,
                                   std::span<const std::uint8_t> plaintext, const RandomSource& random);
std::optional<Bytes> open_payload(std::span<const std::uint8_t, 32> key, std::uint8_t direction, std::uint64_t seq,
                                  std::span<const std::uint8_t> header, std::string_view device_id,
                                  std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> sealed);

// n random bytes as 2n lowercase hexadecimal digits; none when the source fails.
std::optional<std::string> random_hex(std::size_t n, const RandomSource& random);
std::string to_hex(std::span<const std::uint8_t> bytes);

// The phone's tag in the data header: the first four bytes of SHA-256 of its public key.
KeyId key_id_of(std::span<const std::uint8_t, 32> phone_public);

// A paired phone as the phone companion stores it.
struct PairedRecord {
    std::string app_device_id;
    std::string public_key;  // Base64 of the phone's 32-byte X25519 public key
    std::string name;
};

struct PhoneKeys {
    PairedRecord record;
    SecretKey key_d2p;
    SecretKey key_p2d;
    std::uint64_t last_seq = 0;
    KeyId key_id{};
};

// The decoder's X25519 key pair.
struct Identity {
    SecretKey secret_key;
    Digest public_key{};
};

// The session keys of a paired phone; none for a public key that is not canonical Base64 of
// 32 bytes, or one whose shared secret is all zeros.
std::optional<PhoneKeys> phone_keys_from_record(const Identity& identity, const PairedRecord& record);

}  // namespace wyr::remote
