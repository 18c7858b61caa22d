/*
 * Packs chat, picture, control and identification messages into framed byte strings and reads them
 * back. A frame is a sequence byte, a kind byte, a 16-bit length, the payload and a CRC-16 over
 * all of that, with numbers stored high byte first. Encoding picks the payload layout by the
 * variant's type and decoding picks it by the kind byte, so the two sides must change together. A
 * separate helper cuts text into parts of limited size, at character boundaries where it can.
 */
#include "wyr/link/frames.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <type_traits>
#include <variant>

#include "wyr/link/bits.hpp"
#include "wyr/utf8.hpp"

namespace wyr::link {

namespace {

// These must equal the positions of the alternatives in LinkFrame, because kind_code sends the
// variant's index while decode_payload compares against these constants.
constexpr std::uint8_t kChat = 0, kHeader = 1, kBlock = 2, kControl = 3, kIdent = 4;

// Works out the effect of eight shift steps for each byte value, so that crc32 needs one lookup
// per byte.
constexpr std::array<std::uint32_t, 256> make_crc32_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    return table;
}
constexpr auto kCrc32Table = make_crc32_table();

void put16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
void put32(Bytes& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v >> 16));
    put16(out, static_cast<std::uint16_t>(v));
}
std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at) {
    return (std::uint32_t{get16(b, at)} << 16) | get16(b, at + 2);
}
void append(Bytes& out, std::span<const std::uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// Received captions may end in half a character, since encode_picture_header cuts them at a byte
// count.
std::string as_text(std::span<const std::uint8_t> bytes) {
    return to_valid_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::uint8_t kind_code(const LinkFrame& frame) { return static_cast<std::uint8_t>(frame.index()); }

Bytes encode_control(const ControlMsg& msg) {
    // The leading byte is the variant's index, so the order of ControlMsg's alternatives must
    // match cases 0 to 4 in decode_payload.
    Bytes out{static_cast<std::uint8_t>(msg.index())};
    std::visit(
        [&](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, NackMsg>) {
                out.push_back(m.img);
                const std::size_t n = std::min(m.indexes.size(), kNackIndexes);
                for (std::size_t i = 0; i < n; ++i) put16(out, m.indexes[i]);
            } else if constexpr (std::is_same_v<M, CancelMsg> || std::is_same_v<M, ReceivedMsg>) {
                out.push_back(m.img);
            } else {
                // Fills the message up to two bytes, the least that decode_payload accepts for a
                // control frame.
                out.push_back(0);
            }
        },
        msg);
    return out;
}

Bytes encode_payload(const LinkFrame& frame) {
    Bytes out;
    std::visit(
        [&](const auto& f) {
            using F = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<F, ChatFrame>) {
                out = {f.text_id, f.part, static_cast<std::uint8_t>(f.last ? 1 : 0)};
                append(out, f.bytes);
            } else if constexpr (std::is_same_v<F, PictureHeader>) {
                out = encode_picture_header(f);
            } else if constexpr (std::is_same_v<F, PictureBlock>) {
                out.push_back(f.img);
                put16(out, f.index);
                append(out, f.bytes);
                // This checksum covers the content only; img and index are protected by the
                // frame's CRC-16.
                put32(out, crc32(f.bytes));
            } else if constexpr (std::is_same_v<F, ControlMsg>) {
                out = encode_control(f);
            } else {
                append(out, f.call);
            }
        },
        frame);
    return out;
}

// The frame a payload of this kind stands for, or none when it breaks the kind's rules.
std::optional<LinkFrame> decode_payload(std::uint8_t kind, std::span<const std::uint8_t> p) {
    const std::size_t n = p.size();
    switch (kind) {
        case kChat:
            if (n < 3) return std::nullopt;
            return ChatFrame{p[0], p[1], (p[2] & 1u) != 0, Bytes(p.begin() + 3, p.end())};
        case kHeader: {
            // The fixed fields take 1 + 2 + 2 + 1 + 1 + 4 + 2 + 2 + 4 = 19 bytes; whatever follows
            // is the caption, which may be empty.
            if (n < 19) return std::nullopt;
            PictureHeader h;
            h.img = p[0];
            h.width = get16(p, 1);
            h.height = get16(p, 3);
            h.reserved = p[5];
            h.quality = p[6];
            h.total = get32(p, 7);
            h.block_size = get16(p, 11);
            h.block_count = get16(p, 13);
            h.crc32 = get32(p, 15);
            h.caption = as_text(p.subspan(19));
            return h;
        }
        case kBlock: {
            // Seven bytes are overhead: img, the 16-bit index and the trailing CRC-32. With n =
            // 10, the content is the 3 bytes from offset 3 and the checksum starts at offset 6.
            if (n < 7) return std::nullopt;
            const auto bytes = p.subspan(3, n - 7);
            if (crc32(bytes) != get32(p, n - 4)) return std::nullopt;
            return PictureBlock{p[0], get16(p, 1), Bytes(bytes.begin(), bytes.end())};
        }
        case kControl:
            if (n < 2) return std::nullopt;
            switch (p[0]) {
                case 0: {
                    NackMsg nack{p[1], {}};
                    // A stray last byte is ignored: n = 7 yields the indexes at offsets 2 and 4
                    // only.
                    for (std::size_t i = 2; i + 1 < n; i += 2) nack.indexes.push_back(get16(p, i));
                    return ControlMsg{nack};
                }
                case 1: return ControlMsg{CancelMsg{p[1]}};
                case 2: return ControlMsg{PauseMsg{}};
                case 3: return ControlMsg{ResumeMsg{}};
                case 4: return ControlMsg{ReceivedMsg{p[1]}};
                default: return std::nullopt;
            }
        case kIdent:
            if (n > kIdentMaxBytes) return std::nullopt;
            // Accepts visible ASCII without spaces; an empty call passes too.
            if (!std::all_of(p.begin(), p.end(), [](std::uint8_t b) { return b >= 33 && b <= 126; })) {
                return std::nullopt;
            }
            return IdentFrame{std::string(p.begin(), p.end())};
        default: return std::nullopt;
    }
}

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return 0;
    std::uint32_t c = 0xFFFFFFFFu;
    for (const std::uint8_t b : bytes) c = kCrc32Table[(c ^ b) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

Bytes encode_picture_header(const PictureHeader& h) {
    Bytes out{h.img};
    put16(out, h.width);
    put16(out, h.height);
    out.push_back(h.reserved);
    out.push_back(h.quality);
    put32(out, h.total);
    put16(out, h.block_size);
    put16(out, h.block_count);
    put32(out, h.crc32);
    append(out, std::string_view(h.caption).substr(0, kCaptionBytes));
    return out;
}

Bytes encode_link_frame(const LinkFrame& frame, std::uint8_t seq) {
    const Bytes payload = encode_payload(frame);
    Bytes out{seq, kind_code(frame)};
    put16(out, static_cast<std::uint16_t>(payload.size()));
    append(out, payload);
    // The argument is evaluated before put16 appends anything, so the CRC covers header and
    // payload but not itself.
    put16(out, crc16(out));
    return out;
}

std::vector<std::pair<std::uint8_t, LinkFrame>> decode_link_frames(std::span<const std::uint8_t> payload) {
    std::vector<std::pair<std::uint8_t, LinkFrame>> frames;
    std::size_t at = 0;
    // The subtraction cannot wrap, because at moves only past frames that were found to fit in the
    // payload.
    while (payload.size() - at >= kFrameOverhead) {
        const auto rest = payload.subspan(at);
        const std::size_t length = get16(rest, 2);
        if (rest.size() < kFrameOverhead + length) break;
        // A failed checksum ends the scan, since the length needed to find the next frame may
        // itself be damaged. Frames decoded so far are still returned.
        if (crc16(rest.first(4 + length)) != get16(rest, 4 + length)) break;
        auto frame = decode_payload(rest[1], rest.subspan(4, length));
        if (!frame) break;
        frames.emplace_back(rest[0], std::move(*frame));
        at += kFrameOverhead + length;
    }
    return frames;
}

// Joined again, the parts give the original text, and empty text gives one empty part because the
// body runs before the test. For the bytes 61 C3 A9 62 and a limit of 2, the first cut lands on A9
// and moves back to 1, so the parts have 1, 2 and 1 bytes.
std::vector<std::string> cut_utf8_parts(std::string_view text, std::size_t max_bytes) {
    const auto continuation = [&](std::size_t i) { return (static_cast<unsigned char>(text[i]) & 0xC0u) == 0x80u; };
    std::vector<std::string> parts;
    std::size_t p = 0;
    do {
        std::size_t cut = std::min(p + max_bytes, text.size());
        while (cut > p && cut < text.size() && continuation(cut)) --cut;
        // When backing up finds no boundary, or the limit is zero, this takes the full limit and
        // at least one byte. That can split a character, but p has to advance or the loop would
        // not end.
        if (cut == p) cut = std::min(p + std::max<std::size_t>(max_bytes, 1), text.size());
        parts.emplace_back(text.substr(p, cut - p));
        p = cut;
    } while (p < text.size());
    return parts;
}

}  // namespace wyr::link
