#pragma once
// Byte strings the phone app shares with us. Changing any of them breaks every paired phone;
// a sealed vector in the tests holds them fixed.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace wyr::remote {

// HKDF salt of the session keys of every paired phone.
inline constexpr std::string_view kProtocolSalt = "wyr-remote-v1";
// HKDF info prefixes of the two direction keys.
inline constexpr std::string_view kDecoderToPhoneLabel = "wyr-remote-v1 decoder to phone";
inline constexpr std::string_view kPhoneToDecoderLabel = "wyr-remote-v1 phone to decoder";

static_assert(kProtocolSalt.size() == 13);
static_assert(kDecoderToPhoneLabel.size() == 30 && kPhoneToDecoderLabel.size() == 30);

// First byte of the associated data.
inline constexpr std::uint8_t kDecoderToPhone = 1;
inline constexpr std::uint8_t kPhoneToDecoder = 2;

inline constexpr std::size_t kKeyBytes = 32;
inline constexpr std::size_t kNonceBytes = 12;
inline constexpr std::size_t kTagBytes = 16;

// First bytes of the two sealed payload layouts.
inline constexpr std::uint8_t kPairingLayout = 0x00;
inline constexpr std::uint8_t kDataLayout = 0x01;
inline constexpr std::size_t kDataHeaderBytes = 5;
inline constexpr std::size_t kPairingHeaderBytes = 33;

}  // namespace wyr::remote
