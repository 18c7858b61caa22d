/*
 * Packs beacons and burst headers into vectors of single bits and reads them back, with a CRC-16
 * guarding each kind of message. Fields have no tags or separators, so every offset in a decoder
 * is the running sum of the widths appended by its encoder, and the two must change together.
 * Decoders check the length and the CRC before reading any field, then refuse values outside the
 * known ranges, so a caller gets either a full struct or nullopt.
 */
#include "wyr/link/messages.hpp"

#include <algorithm>

#include "wyr/link/bits.hpp"
#include "wyr/link/codes.hpp"

namespace wyr::link {
namespace {

constexpr unsigned kVersion = 1;
// The CRC follows at bit 128. The longest beacon body, Answer, fills 3+3+48+48+6+16+3 = 127 bits,
// so one bit is left before this limit would have to grow.
constexpr std::size_t kBeaconCheckedBits = 128;
// Sum of the header field widths: 4+3+16+16+8+8+16+3+3+6+12+3 = 98. The CRC sits right behind
// them, so a new field moves it and changes this number.
constexpr std::size_t kHeaderCheckedBits = 98;

// Maps -20..43 onto 0..63 to fill a 6-bit field: -7 becomes 13, while -25 is clamped to -20 and
// becomes 0.
std::uint64_t snr_field(std::int8_t snr) { return static_cast<std::uint64_t>(std::clamp<int>(snr, -20, 43) + 20); }
std::int8_t snr_value(std::uint64_t field) { return static_cast<std::int8_t>(static_cast<int>(field) - 20); }

std::uint16_t crc_of_bits(std::span<const std::uint8_t> bits) { return crc16(bits_to_bytes(bits)); }

}  // namespace

std::optional<std::vector<std::uint8_t>> encode_beacon(const BeaconMsg& m) {
    const auto first = pack_link_callsign(m.first);
    if (!first) return std::nullopt;
    std::vector<std::uint8_t> bits;
    bits.reserve(kBeaconBits);
    append_bits(bits, kVersion, 3);
    append_bits(bits, static_cast<std::uint64_t>(m.type), 3);
    append_bits(bits, *first, 48);
    // Caps the level at 5 for the 3-bit fields of Call and Answer. Cq does not use it and sends
    // the level in 8 bits.
    const auto level3 = std::min<std::uint64_t>(m.level, 5);
    switch (m.type) {
        case BeaconType::Cq: {
            const auto locator = pack_link_locator(m.second);
            if (!locator) return std::nullopt;
            append_bits(bits, *locator, 25);
            append_bits(bits, m.level, 8);
            break;
        }
        case BeaconType::Call:
        case BeaconType::Answer:
        case BeaconType::Busy: {
            const auto second = pack_link_callsign(m.second);
            if (!second) return std::nullopt;
            append_bits(bits, *second, 48);
            if (m.type == BeaconType::Call) {
                append_bits(bits, snr_field(m.snr), 6);
                append_bits(bits, level3, 3);
            } else if (m.type == BeaconType::Answer) {
                append_bits(bits, snr_field(m.snr), 6);
                append_bits(bits, m.session, 16);
                append_bits(bits, level3, 3);
            }
            break;
        }
        case BeaconType::End: append_bits(bits, m.session, 16); break;
        default: return std::nullopt;
    }
    // Zero padding gives every type the same checked length, so the decoder can verify the CRC
    // before it knows which type it holds.
    bits.resize(kBeaconCheckedBits, 0);
    append_bits(bits, crc_of_bits(bits), 16);
    return bits;
}

std::optional<BeaconMsg> decode_beacon(std::span<const std::uint8_t> bits) {
    if (bits.size() < kBeaconBits) return std::nullopt;
    const auto checked = bits.first(kBeaconCheckedBits);
    // The CRC comes first because the type bits, which decide the layout of the rest, mean nothing
    // until they are known to be intact.
    if (crc_of_bits(checked) != read_bits(bits, kBeaconCheckedBits, 16)) return std::nullopt;
    if (read_bits(bits, 0, 3) != kVersion) return std::nullopt;
    const auto type = read_bits(bits, 3, 3);
    // Three bits can carry 5 to 7, which no case below handles, so they are refused before the
    // cast to the enum.
    if (type > 4) return std::nullopt;
    BeaconMsg m;
    m.type = static_cast<BeaconType>(type);
    m.first = unpack_link_callsign(read_bits(bits, 6, 48));
    const auto level3 = [](std::uint64_t v) { return static_cast<std::uint8_t>(std::min<std::uint64_t>(v, 5)); };
    switch (m.type) {
        case BeaconType::Cq:
            // Bit 54 is where the common part ends: 3 version bits, 3 type bits and 48 callsign
            // bits.
            m.second = unpack_link_locator(static_cast<std::uint32_t>(read_bits(bits, 54, 25)));
            m.level = static_cast<std::uint8_t>(read_bits(bits, 79, 8));
            break;
        case BeaconType::Call:
            m.second = unpack_link_callsign(read_bits(bits, 54, 48));
            m.snr = snr_value(read_bits(bits, 102, 6));
            m.level = level3(read_bits(bits, 108, 3));
            break;
        case BeaconType::Answer:
            m.second = unpack_link_callsign(read_bits(bits, 54, 48));
            m.snr = snr_value(read_bits(bits, 102, 6));
            // Offsets add up from the second callsign: 54+48 = 102 for the SNR, +6 = 108 for the
            // session, +16 = 124 for the level.
            m.session = static_cast<std::uint16_t>(read_bits(bits, 108, 16));
            m.level = level3(read_bits(bits, 124, 3));
            break;
        case BeaconType::Busy: m.second = unpack_link_callsign(read_bits(bits, 54, 48)); break;
        case BeaconType::End: m.session = static_cast<std::uint16_t>(read_bits(bits, 54, 16)); break;
    }
    return m;
}

std::vector<std::uint8_t> encode_burst_header(const BurstHeader& h) {
    std::vector<std::uint8_t> bits;
    bits.reserve(kHeaderBits);
    append_bits(bits, h.kind, 4);
    append_bits(bits, h.version, 3);
    append_bits(bits, h.session_id, 16);
    append_bits(bits, h.pair_check, 16);
    append_bits(bits, h.seq, 8);
    append_bits(bits, h.ack, 8);
    append_bits(bits, h.sack, 16);
    // The clamp keeps a large value from spilling out of its 3 bits. The decoder is stricter and
    // accepts levels only up to 5.
    append_bits(bits, std::min<unsigned>(h.level, 7), 3);
    append_bits(bits, std::min<unsigned>(h.asked, 7), 3);
    append_bits(bits, snr_field(h.snr), 6);
    append_bits(bits, std::min<unsigned>(h.payload_len, 4095), 12);
    append_bits(bits, h.flags, 3);
    // Must run when exactly the 98 field bits are present, since it covers whatever the vector
    // holds at this point.
    append_bits(bits, crc_of_bits(bits), 16);
    // The padding comes after the CRC and is not covered by it, unlike in a beacon, where the
    // padding is checked too.
    bits.resize(kHeaderBits, 0);
    return bits;
}

std::optional<BurstHeader> decode_burst_header(std::span<const std::uint8_t> bits) {
    // Only the fields and the CRC, 114 bits, are required. Trailing padding may be absent and is
    // never looked at.
    if (bits.size() < kHeaderCheckedBits + 16) return std::nullopt;
    if (crc_of_bits(bits.first(kHeaderCheckedBits)) != read_bits(bits, kHeaderCheckedBits, 16)) return std::nullopt;
    BurstHeader h;
    h.kind = static_cast<std::uint8_t>(read_bits(bits, 0, 4));
    h.version = static_cast<std::uint8_t>(read_bits(bits, 4, 3));
    h.session_id = static_cast<std::uint16_t>(read_bits(bits, 7, 16));
    h.pair_check = static_cast<std::uint16_t>(read_bits(bits, 23, 16));
    h.seq = static_cast<std::uint8_t>(read_bits(bits, 39, 8));
    h.ack = static_cast<std::uint8_t>(read_bits(bits, 47, 8));
    h.sack = static_cast<std::uint16_t>(read_bits(bits, 55, 16));
    h.level = static_cast<std::uint8_t>(read_bits(bits, 71, 3));
    h.asked = static_cast<std::uint8_t>(read_bits(bits, 74, 3));
    h.snr = snr_value(read_bits(bits, 77, 6));
    h.payload_len = static_cast<std::uint16_t>(read_bits(bits, 83, 12));
    h.flags = static_cast<std::uint8_t>(read_bits(bits, 95, 3));
    // Accepted flag values are 0 to 3 and 7. The values 4, 5 and 6 reject the whole header even
    // when the CRC matches.
    const bool flags_known = h.flags <= 3 || h.flags == 7;
    if (h.kind >= 5 || h.version != kVersion || h.level > 5 || h.asked > 5 || !flags_known) return std::nullopt;
    return h;
}

}  // namespace wyr::link
