/*
 * Turns a 77-bit payload into channel tones and checks received codewords. The payload gets a
 * 14-bit CRC and then LDPC parity bits, giving a codeword with one bit per byte; encode_ft8 maps
 * three of its bits to a tone and encode_ft4 two, through Gray tables and around fixed sync
 * groups. FT4 scrambles the payload before the CRC is computed, so a receiver checks the CRC first
 * and descrambles afterwards.
 */
#include "qv/encode.hpp"

#include <algorithm>
#include <bit>

namespace qv {
namespace {

constexpr std::uint16_t CRC14_POLY = 0x2757;
constexpr std::uint16_t CRC14_MASK = 0x3fff;
constexpr std::size_t CRC_BITS = 14;
constexpr std::size_t PAYLOAD_BITS = 77;

// The 91 information bits, most significant bit first: bytes 0-7 in `high`, bytes 8-11
// in the top 32 bits of `low`.
struct InfoWord {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
};

constexpr InfoWord pack_info(const std::array<std::uint8_t, 12>& bytes) {
    InfoWord w;
    for (std::size_t i = 0; i < 8; ++i) w.high = (w.high << 8) | bytes[i];
    for (std::size_t i = 8; i < 12; ++i) w.low = (w.low << 8) | bytes[i];
    w.low <<= 32;
    return w;
}

constexpr std::array<InfoWord, LDPC_M> packed_generator() {
    std::array<InfoWord, LDPC_M> rows{};
    for (std::size_t j = 0; j < LDPC_M; ++j) rows[j] = pack_info(LDPC_GENERATOR[j]);
    return rows;
}

constexpr std::array<InfoWord, LDPC_M> GENERATOR = packed_generator();

constexpr Payload77 FT4_SCRAMBLING{0x4a, 0x5e, 0x89, 0xb4, 0xb0, 0x8a, 0x79, 0x55, 0xbe, 0x28};

constexpr std::array<std::uint8_t, 8> FT8_GRAY{0, 1, 3, 2, 5, 6, 4, 7};
constexpr std::array<std::array<std::uint8_t, 4>, 4> FT4_SYNC{
    {{0, 1, 3, 2}, {1, 0, 2, 3}, {2, 3, 1, 0}, {3, 2, 0, 1}}};
constexpr std::array<std::uint8_t, 4> FT4_GRAY{0, 1, 3, 2};

// The payload fills bytes 0 to 8 and the top five bits of byte 9; the low three must be zero
// before the CRC is merged in there.
Payload77 without_spare_bits(Payload77 payload) {
    payload[9] &= 0xf8;
    return payload;
}

}  // namespace

std::uint16_t crc14(const Payload77& payload) {
    const Payload77 bytes = without_spare_bits(payload);
    // 77 payload bits and five zero bits: bytes 0-9, then two shifts of the zero byte 10.
    std::uint16_t r = 0;
    for (std::size_t i = 0; i < PAYLOAD_BITS + 5; ++i) {
        // A new byte enters every eighth step with its top bit at bit 13, the register's highest,
        // which the next line tests.
        if (i % 8 == 0) r ^= static_cast<std::uint16_t>((i / 8 < bytes.size() ? bytes[i / 8] : 0) << 6);
        r = (r & 0x2000) ? static_cast<std::uint16_t>(((r << 1) ^ CRC14_POLY) & CRC14_MASK)
                         : static_cast<std::uint16_t>((r << 1) & CRC14_MASK);
    }
    return r;
}

Payload77 payload_from_codeword(const Codeword174& codeword) {
    Payload77 payload{};
    for (std::size_t i = 0; i < PAYLOAD_BITS; ++i)
        if (codeword[i]) payload[i / 8] |= static_cast<std::uint8_t>(0x80u >> (i % 8));
    return payload;
}

// Looks only at bits 0 to 90; the parity bits after them are not tested.
bool codeword_crc_ok(const Codeword174& codeword) {
    std::uint16_t received = 0;
    for (std::size_t i = 0; i < CRC_BITS; ++i)
        received = static_cast<std::uint16_t>((received << 1) | (codeword[PAYLOAD_BITS + i] & 1u));
    return crc14(payload_from_codeword(codeword)) == received;
}

Codeword174 encode_codeword(const Payload77& payload) {
    std::array<std::uint8_t, 12> info{};
    const Payload77 bytes = without_spare_bits(payload);
    std::copy(bytes.begin(), bytes.end(), info.begin());
    const std::uint16_t crc = crc14(bytes);
    // The 14 CRC bits split 3, 8 and 3: the low end of byte 9, all of byte 10 and the top of byte
    // 11, ending at bit 90.
    info[9] |= static_cast<std::uint8_t>(crc >> 11);
    info[10] = static_cast<std::uint8_t>(crc >> 3);
    info[11] = static_cast<std::uint8_t>((crc & 7u) << 5);

    Codeword174 codeword{};
    for (std::size_t i = 0; i < LDPC_K; ++i) codeword[i] = (info[i / 8] >> (7 - i % 8)) & 1u;
    const InfoWord word = pack_info(info);
    for (std::size_t j = 0; j < LDPC_M; ++j) {
        // XOR keeps the parity of the two halves' combined bit count, so one popcount gives the
        // row's sum modulo 2.
        const std::uint64_t shared = (word.high & GENERATOR[j].high) ^ (word.low & GENERATOR[j].low);
        codeword[LDPC_K + j] = static_cast<std::uint8_t>(std::popcount(shared) & 1);
    }
    return codeword;
}

// XOR undoes itself, so the same call also descrambles. The table's last byte has its low three
// bits clear, which keeps the spare bits zero.
Payload77 ft4_scramble(const Payload77& payload) {
    Payload77 out = without_spare_bits(payload);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] ^= FT4_SCRAMBLING[i];
    return out;
}

Ft8Tones encode_ft8(const Payload77& payload) {
    const Codeword174 codeword = encode_codeword(payload);
    Ft8Tones tones{};
    for (std::size_t block : kFt8CostasBlocks)
        std::copy(kFt8Costas.begin(), kFt8Costas.end(), tones.begin() + static_cast<std::ptrdiff_t>(block));
    for (std::size_t k = 0; k < 58; ++k) {
        // Steps over the middle sync block: k = 28 lands on symbol 35 and k = 29 on 43.
        const std::size_t symbol = k < 29 ? 7 + k : 14 + k;
        const unsigned value = 4u * codeword[3 * k] + 2u * codeword[3 * k + 1] + codeword[3 * k + 2];
        tones[symbol] = FT8_GRAY[value];
    }
    return tones;
}

Ft4Tones encode_ft4(const Payload77& payload) {
    const Codeword174 codeword = encode_codeword(ft4_scramble(payload));
    Ft4Tones tones{};  // symbols 0 and 104 are ramp symbols with tone 0
    const std::array<std::size_t, 4> sync_at{1, 34, 67, 100};
    for (std::size_t b = 0; b < sync_at.size(); ++b)
        std::copy(FT4_SYNC[b].begin(), FT4_SYNC[b].end(),
                  tones.begin() + static_cast<std::ptrdiff_t>(sync_at[b]));
    for (std::size_t k = 0; k < 87; ++k) {
        // Steps over four sync symbols after each 29 data symbols: k = 28 gives 33, k = 29 gives
        // 38 and k = 58 gives 71.
        const std::size_t symbol = 5 + k + 4 * (k / 29);
        const unsigned value = 2u * codeword[2 * k] + codeword[2 * k + 1];
        tones[symbol] = FT4_GRAY[value];
    }
    return tones;
}

}  // namespace qv
