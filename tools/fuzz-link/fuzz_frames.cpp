// Any payload bytes: the frame parser stops at the first broken frame, never crashes, and what
// it reads is canonical once: a decoded frame, encoded again, decodes to itself.
#include <cstdlib>

#include "wyr/link/bits.hpp"
#include "wyr/link/frames.hpp"

using namespace wyr::link;

namespace {

// Most inputs get their frames' CRC-16s put right, so that the rules behind them are reached:
// the input is read as sequence number, kind, a length byte and that many payload bytes, again
// and again.
Bytes with_checksums(const std::uint8_t* data, std::size_t size) {
    Bytes out;
    std::size_t at = 0;
    while (at + 3 <= size) {
        const std::size_t length = std::min<std::size_t>(data[at + 2], size - at - 3);
        const std::size_t start = out.size();
        out.insert(out.end(), {data[at], data[at + 1], 0, static_cast<std::uint8_t>(length)});
        out.insert(out.end(), data + at + 3, data + at + 3 + length);
        const std::uint16_t crc = crc16(std::span(out).subspan(start));
        out.push_back(static_cast<std::uint8_t>(crc >> 8));
        out.push_back(static_cast<std::uint8_t>(crc & 0xFF));
        at += 3 + length;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Bytes payload = data[0] % 8 == 0 ? Bytes(data + 1, data + size) : with_checksums(data + 1, size - 1);
    const auto frames = decode_link_frames(payload);
    for (const auto& [seq, frame] : frames) {
        // A Nack may list more indexes, and a header's caption be longer, than a sent one carries.
        if (const auto* control = std::get_if<ControlMsg>(&frame)) {
            if (const auto* nack = std::get_if<NackMsg>(control); nack && nack->indexes.size() > kNackIndexes) continue;
        }
        if (const auto* header = std::get_if<PictureHeader>(&frame); header && header->caption.size() > kCaptionBytes) continue;
        if (const auto* ident = std::get_if<IdentFrame>(&frame); ident && ident->call.size() > kIdentMaxBytes) std::abort();
        const Bytes again = encode_link_frame(frame, seq);
        const auto round = decode_link_frames(again);
        if (round.size() != 1 || round[0].first != seq || !(round[0].second == frame)) std::abort();
    }
    return 0;
}
