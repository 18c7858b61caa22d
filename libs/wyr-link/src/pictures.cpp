/*
 * Cuts a picture into equal blocks for sending, and on the receiving side checks the header,
 * collects blocks in any order and joins them. The header alone fixes the length of every block,
 * so a receiver can refuse a block of the wrong size and knows how large a gap is. An incoming
 * picture must pass start_incoming_picture before blocks are stored, because that sizes the slot
 * list.
 */
#include "wyr/link/pictures.hpp"

#include <algorithm>

#include "wyr/link/frames.hpp"

namespace wyr::link {

namespace {

// All blocks are full except perhaps the last: with a total of 1000 and blocks of 300, index 3
// gives 1000-900 = 100. Clamping the start to the total makes an index past the end give 0 instead
// of wrapping below zero.
std::size_t block_length(const PictureHeader& h, std::uint16_t index) {
    const std::uint64_t start = std::uint64_t{h.block_size} * index;
    return static_cast<std::size_t>(std::min<std::uint64_t>(h.block_size, h.total - std::min<std::uint64_t>(start, h.total)));
}

}  // namespace

OutgoingPicture make_outgoing_picture(std::uint8_t img, std::span<const std::uint8_t> bytes,
                                      std::uint16_t width, std::uint16_t height, std::uint8_t reserved,
                                      std::uint8_t quality, std::uint64_t block_size, std::string caption) {
    // The same 16 to 1024 range that start_incoming_picture demands. The lower bound also keeps
    // the loop step from being zero.
    const std::size_t size = static_cast<std::size_t>(std::clamp<std::uint64_t>(block_size, 16, 1024));
    OutgoingPicture picture;
    for (std::size_t at = 0; at < bytes.size(); at += size) {
        const auto block = bytes.subspan(at, std::min(size, bytes.size() - at));
        picture.blocks.emplace_back(block.begin(), block.end());
    }
    PictureHeader& h = picture.header;
    h.caption = std::move(caption);
    h.total = static_cast<std::uint32_t>(bytes.size());
    h.crc32 = crc32(bytes);
    h.width = width;
    h.height = height;
    h.block_size = static_cast<std::uint16_t>(size);
    h.block_count = static_cast<std::uint16_t>(picture.blocks.size());
    h.img = img;
    h.reserved = reserved;
    h.quality = quality;
    return picture;
}

std::variant<IncomingPicture, std::string> start_incoming_picture(const PictureHeader& h, std::uint64_t max_bytes,
                                                                  std::size_t max_side) {
    if (h.total == 0 || h.total > max_bytes) return std::string("picture too big");
    const auto side_ok = [&](std::uint16_t v) { return v >= 1 && v <= max_side; };
    if (!side_ok(h.width) || !side_ok(h.height)) return std::string("picture dimensions not accepted");
    // The block count must be the total divided by the block size, rounded up: (1000+299)/300 = 4.
    // The sum is done in 64 bits so a large total cannot overflow.
    if (h.block_size < 16 || h.block_size > 1024 ||
        h.block_count != (std::uint64_t{h.total} + h.block_size - 1) / h.block_size) {
        return std::string("picture header inconsistent");
    }
    IncomingPicture picture;
    picture.header = h;
    picture.blocks.resize(h.block_count);
    return picture;
}

// Returns false and changes nothing for an index out of range, a block already held or a wrong
// length. Since duplicates are refused, received equals the number of filled slots and can be
// compared with the block count.
bool store_picture_block(IncomingPicture& picture, std::uint16_t index, std::span<const std::uint8_t> bytes) {
    if (index >= picture.blocks.size() || picture.blocks[index]) return false;
    if (bytes.size() != block_length(picture.header, index)) return false;
    picture.blocks[index] = Bytes(bytes.begin(), bytes.end());
    ++picture.received;
    return true;
}

std::vector<std::uint16_t> missing_picture_blocks(const IncomingPicture& picture) {
    std::vector<std::uint16_t> missing;
    for (std::size_t i = 0; i < picture.blocks.size(); ++i) {
        if (!picture.blocks[i]) missing.push_back(static_cast<std::uint16_t>(i));
    }
    return missing;
}

Bytes join_picture_blocks(const IncomingPicture& picture) {
    Bytes out;
    for (std::size_t i = 0; i < picture.blocks.size(); ++i) {
        if (picture.blocks[i]) {
            out.insert(out.end(), picture.blocks[i]->begin(), picture.blocks[i]->end());
        } else {
            // A missing block becomes zeros of its exact length, so the bytes after it keep their
            // place in the picture.
            out.resize(out.size() + block_length(picture.header, static_cast<std::uint16_t>(i)), 0);
        }
    }
    return out;
}

}  // namespace wyr::link
