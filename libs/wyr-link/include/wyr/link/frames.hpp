#pragma once
// The frames inside a burst's payload: sequence number, kind, length, payload and a CRC-16,
// one after another. Parsing stops at the first frame that breaks a rule, since nothing after
// a damaged frame can be trusted to start where its length says.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wyr/link/types.hpp"

namespace wyr::link {

inline constexpr std::size_t kFrameOverhead = 6;  // sequence, kind, length, CRC-16
inline constexpr std::size_t kChatPartBytes = 200;
inline constexpr std::size_t kCaptionBytes = 60;
inline constexpr std::size_t kNackIndexes = 100;
inline constexpr std::size_t kIdentMaxBytes = 12;

// CRC-32/ISO-HDLC (as Ethernet); 0 for no bytes.
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

Bytes encode_link_frame(const LinkFrame& frame, std::uint8_t seq);
// The frames up to the first one that breaks a rule, each with its sequence number.
std::vector<std::pair<std::uint8_t, LinkFrame>> decode_link_frames(std::span<const std::uint8_t> payload);

// Its 19 fixed bytes and at most the first 60 bytes of the caption.
Bytes encode_picture_header(const PictureHeader& header);

// The text cut into parts of at most max_bytes, each cut moved back so that no UTF-8
// character is split; an empty text is one empty part. A max_bytes below 4 still makes
// progress by cutting inside a character rather than looping.
std::vector<std::string> cut_utf8_parts(std::string_view text, std::size_t max_bytes);

}  // namespace wyr::link
