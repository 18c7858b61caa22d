#pragma once
// Transmit encoding of 77-bit payloads: CRC-14, LDPC parity and the FT8 / FT4 tone
// sequences of the published protocols. Pure functions, no allocation.
//
// Payload bits 77-79 (the low three bits of byte 9) are ignored everywhere (taken as 0).
#include "qv/ldpc.hpp"
#include "qv/message.hpp"
#include "qv/tones.hpp"

#include <array>
#include <cstdint>

namespace qv {

// CRC-14 (polynomial 0x2757, initial 0, no reflection, no final XOR) over the 77 payload
// bits followed by five zero bits.
std::uint16_t crc14(const Payload77& payload);

// Bits 0-76 of a codeword packed as a payload (most significant bit first, bits 77-79 zero).
Payload77 payload_from_codeword(const Codeword174& codeword);

// True when codeword bits 77-90 hold the CRC-14 of codeword bits 0-76: the test every
// decoder applies to a decoded codeword.
bool codeword_crc_ok(const Codeword174& codeword);

// The systematic codeword of a payload: the payload bits, its CRC-14 (most significant
// bit first) and the 83 LDPC parity bits. No FT4 scrambling.
Codeword174 encode_codeword(const Payload77& payload);

// XOR with the FT4 77-bit scrambling vector; applied twice it gives back the payload, so
// it also descrambles a decoded FT4 payload.
Payload77 ft4_scramble(const Payload77& payload);

// 79 FT8 tones: Costas arrays at symbols 0-6, 36-42 and 72-78, Gray-mapped codeword
// triplets elsewhere.
Ft8Tones encode_ft8(const Payload77& payload);

// 105 FT4 tones: the payload scrambled, then CRC and parity; ramp tones 0 at symbols 0
// and 104, sync blocks at 1-4, 34-37, 67-70 and 100-103, Gray-mapped bit pairs elsewhere.
Ft4Tones encode_ft4(const Payload77& payload);

}  // namespace qv
