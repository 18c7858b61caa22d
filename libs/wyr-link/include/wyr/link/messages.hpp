#pragma once
// The beacon message of call set-up and the header of every burst: their bit layouts, each
// protected by a CRC-16, and the rules a received bit string must pass.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace wyr::link {

enum class BeaconType : std::uint8_t { Cq = 0, Call = 1, Answer = 2, Busy = 3, End = 4 };

// Fields a type does not send are 0 or empty.
struct BeaconMsg {
    BeaconType type = BeaconType::Cq;
    std::int8_t snr = 0;
    std::uint8_t level = 0;
    std::uint16_t session = 0;
    std::string first;
    std::string second;
    bool operator==(const BeaconMsg&) const = default;
};

struct BurstHeader {
    std::uint16_t session_id = 0;
    std::uint16_t pair_check = 0;
    std::uint16_t sack = 0;
    std::uint16_t payload_len = 0;
    std::uint8_t version = 1;
    std::uint8_t seq = 0;
    std::uint8_t ack = 0;
    std::uint8_t level = 0;  // speed level of the payload
    std::uint8_t asked = 0;  // speed level asked of the peer
    std::int8_t snr = 0;
    std::uint8_t flags = 0;
    std::uint8_t kind = 0;  // 0 frames, 1 empty, 4 disconnect
    bool operator==(const BurstHeader&) const = default;
};

inline constexpr std::size_t kBeaconBits = 144;
inline constexpr std::size_t kHeaderBits = 128;

// 144 bits, or nothing when a callsign or the CQ's locator does not pack.
std::optional<std::vector<std::uint8_t>> encode_beacon(const BeaconMsg& message);
std::optional<BeaconMsg> decode_beacon(std::span<const std::uint8_t> bits);

std::vector<std::uint8_t> encode_burst_header(const BurstHeader& header);
std::optional<BurstHeader> decode_burst_header(std::span<const std::uint8_t> bits);

}  // namespace wyr::link
