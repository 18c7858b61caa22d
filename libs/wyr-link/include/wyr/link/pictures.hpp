#pragma once
// A picture cut into numbered blocks for sending, and put together again from blocks that
// arrive in any order, some twice.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "wyr/link/types.hpp"

namespace wyr::link {

inline constexpr std::size_t kMaxPictureSide = 1024;

struct OutgoingPicture {
    PictureHeader header;
    std::vector<Bytes> blocks;
};

struct IncomingPicture {
    PictureHeader header;
    std::vector<std::optional<Bytes>> blocks;  // one per index, empty until stored
    std::uint64_t received = 0;
};

// Block size limited to 16..1024; the last block is the shorter rest.
OutgoingPicture make_outgoing_picture(std::uint8_t img, std::span<const std::uint8_t> bytes,
                                      std::uint16_t width, std::uint16_t height, std::uint8_t reserved,
                                      std::uint8_t quality, std::uint64_t block_size, std::string caption);

// The picture to fill, or the reason it is refused: "picture too big", "picture dimensions
// not accepted" or "picture header inconsistent", checked in that order.
std::variant<IncomingPicture, std::string> start_incoming_picture(const PictureHeader& header,
                                                                  std::uint64_t max_bytes,
                                                                  std::size_t max_side);

// Stores a block whose index and length fit the header into an empty slot; false otherwise
// (a repeat is ignored).
bool store_picture_block(IncomingPicture& picture, std::uint16_t index, std::span<const std::uint8_t> bytes);

// Ascending.
std::vector<std::uint16_t> missing_picture_blocks(const IncomingPicture& picture);

// The blocks in order; a missing block counts as zeros of its size, so the CRC check fails.
Bytes join_picture_blocks(const IncomingPicture& picture);

}  // namespace wyr::link
