/*
 * Checks the wire format of link frames, the cutting of text, the splitting and joining of
 * pictures, and the link settings. Frames are encoded one by one, joined into a payload and
 * decoded together, as in a burst. Damaged frames are made by hand to show that decoding keeps
 * what came before the damage and nothing after it. For pictures, the header made by the sender is
 * what the receiver checks and sizes its block list from, before blocks are stored in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "wyr/link/bits.hpp"
#include "wyr/link/frames.hpp"
#include "wyr/link/pictures.hpp"

using namespace wyr::link;

namespace {

// Copies the bytes as they are, so UTF-8 text keeps its length in bytes.
Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// One or more frames of each kind, including empty texts and blocks and values that fill their
// fields, such as message 255 and index 65535. A new kind of frame belongs in this list.
const LinkFrame kFrames[] = {
    ChatFrame{7, 0, true, {}},
    ChatFrame{255, 3, false, bytes_of("gr\xC3\xBC\xC3\x9F")},
    PictureHeader{"caption", 1000, 0xCAFEBABE, 160, 120, 192, 6, 9, 0, 80},
    PictureBlock{9, 5, bytes_of("block bytes")},
    PictureBlock{9, 0, {}},
    ControlMsg{NackMsg{9, {0, 3, 65535}}},
    ControlMsg{CancelMsg{4}},
    ControlMsg{PauseMsg{}},
    ControlMsg{ResumeMsg{}},
    ControlMsg{ReceivedMsg{200}},
    IdentFrame{"PA3XYZ/P"},
};

TEST(LinkFrames, EveryKindSurvivesTheRoundTrip) {
    Bytes payload;
    // The eleven frames get the numbers 250 to 255 and then 0 to 4, so the wrap is covered too.
    std::uint8_t seq = 250;
    for (const auto& frame : kFrames) {
        const Bytes one = encode_link_frame(frame, seq++);
        payload.insert(payload.end(), one.begin(), one.end());
    }
    const auto decoded = decode_link_frames(payload);
    // Must stop the test on failure, since the loop below indexes both lists by the same position.
    ASSERT_EQ(decoded.size(), std::size(kFrames));
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        EXPECT_EQ(decoded[i].first, static_cast<std::uint8_t>(250 + i));
        EXPECT_EQ(decoded[i].second, kFrames[i]) << "frame " << i;
    }
}

TEST(LinkFrames, WireLayoutOfAnEmptyChatAndAnEmptyBlock) {
    const Bytes chat = encode_link_frame(ChatFrame{7, 0, true, {}}, 2);
    ASSERT_EQ(chat.size(), 9u);
    // Sequence number 2, kind 0, length 3 in two bytes, then message 7, part 0 and the flag for
    // the last part. The two bytes left out of the comparison are the CRC-16.
    EXPECT_EQ(Bytes(chat.begin(), chat.begin() + 7), (Bytes{2, 0, 0, 3, 7, 0, 1}));

    // The CRC-32 of no bytes is 0, and the header's fields are big-endian.
    const Bytes block = encode_link_frame(PictureBlock{1, 0x0102, {}}, 0);
    // Sequence number 0, kind 2, length 7, picture 1, block 0x0102 with its high byte first, then
    // four bytes of CRC-32.
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 11), (Bytes{0, 2, 0, 7, 1, 1, 2, 0, 0, 0, 0}));
    // The well-known check value of CRC-32, which fixes the variant used on the air.
    EXPECT_EQ(crc32(bytes_of("123456789")), 0xCBF43926u);
}

// Works on its own copy, so the caller's frame stays intact.
Bytes with_byte(Bytes b, std::size_t at, std::uint8_t v) {
    b[at] = v;
    return b;
}

// Each damaged frame stands second, after a good one: the good one is kept, the rest is lost.
TEST(LinkFrames, ParsingStopsAtTheFirstFrameBreakingARule) {
    const Bytes good = encode_link_frame(ControlMsg{PauseMsg{}}, 1);
    // An intact frame behind the damaged one. It must be lost as well: once a frame fails, its
    // length cannot be relied on to find the next.
    const Bytes tail = encode_link_frame(ControlMsg{ResumeMsg{}}, 3);
    // Gives a payload a correct length and CRC-16, so that the case fails for its content and not
    // for its checksum. The frame has sequence number 2.
    auto raw = [](std::uint8_t kind, Bytes payload) {
        // The size is taken before the four header bytes are inserted, so it counts the payload
        // alone.
        payload.insert(payload.begin(), {2, kind, 0, static_cast<std::uint8_t>(payload.size())});
        Bytes out = std::move(payload);
        // The CRC covers header and payload, so it has to be computed before its own two bytes are
        // appended.
        const std::uint16_t c = crc16(out);
        out.push_back(static_cast<std::uint8_t>(c >> 8));
        out.push_back(static_cast<std::uint8_t>(c));
        return out;
    };
    const Bytes block = encode_link_frame(PictureBlock{1, 0, bytes_of("abc")}, 2);
    const struct {
        const char* name;
        // The short payloads for chat and block stop one byte before the end of their fixed
        // fields, 2 of 3 and 6 of 7. The last case claims 50 bytes but only 5 follow its header.
        Bytes bad;
    } cases[] = {
        {"bad CRC-16", with_byte(encode_link_frame(ChatFrame{1, 0, true, bytes_of("hi")}, 2), 5, 'x')},
        {"bad block CRC-32", with_byte(block, 7, 'x')},
        {"kind above 4", raw(5, {0, 0})},
        {"short chat", raw(0, {1, 0})},
        {"short header", raw(1, Bytes(18, 1))},
        {"short block", raw(2, Bytes(6, 0))},
        {"control code 5", raw(3, {5, 0})},
        {"short control", raw(3, {2})},
        {"Ident of 13 bytes", raw(4, bytes_of("ABCDEFGHIJKLM"))},
        {"Ident with a space", raw(4, bytes_of("K1 ABC"))},
        {"length past the end", Bytes{2, 0, 0, 50, 1, 0, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        Bytes payload = good;
        payload.insert(payload.end(), c.bad.begin(), c.bad.end());
        payload.insert(payload.end(), tail.begin(), tail.end());
        const auto decoded = decode_link_frames(payload);
        ASSERT_EQ(decoded.size(), 1u) << c.name;
        // Number 1 is the good frame in front, so neither the damaged frame 2 nor the intact frame
        // 3 got through.
        EXPECT_EQ(decoded[0].first, 1) << c.name;
    }
}

TEST(LinkFrames, LenientReadingOfFlagsCaptionsAndOddNacks) {
    Bytes chat = encode_link_frame(ChatFrame{1, 0, false, {}}, 0);
    // Byte 6 is the flag byte: 4 bytes of header, then message and part. The other seven bits must
    // be ignored.
    chat[6] = 0xFF;  // only the lowest bit says "last"
    // Cuts off the old CRC-16, which no longer fits after the change; a new one is computed over
    // the 7 bytes left.
    chat.resize(7);
    const std::uint16_t c = crc16(chat);
    chat.push_back(static_cast<std::uint8_t>(c >> 8));
    chat.push_back(static_cast<std::uint8_t>(c));
    EXPECT_TRUE(std::get<ChatFrame>(decode_link_frames(chat).at(0).second).last);

    PictureHeader header{std::string(59, 'a') + "\xC3\xA9", 1, 0, 1, 1, 16, 1, 0, 0, 0};
    const auto decoded = decode_link_frames(encode_link_frame(header, 0));
    // The caption's 60-byte cut halves the last character, which arrives replaced.
    EXPECT_EQ(std::get<PictureHeader>(decoded.at(0).second).caption, std::string(59, 'a') + "\xEF\xBF\xBD");

    NackMsg many{3, {}};
    // Of the 150 indexes the first 100 are sent, so the last to arrive is 99.
    for (std::uint16_t i = 0; i < 150; ++i) many.indexes.push_back(i);
    const auto nack = std::get<NackMsg>(std::get<ControlMsg>(decode_link_frames(encode_link_frame(ControlMsg{many}, 0)).at(0).second));
    EXPECT_EQ(nack.indexes.size(), kNackIndexes);
    EXPECT_EQ(nack.indexes.back(), 99);
}

TEST(LinkFrames, ChatTextIsCutAtCharacterBoundaries) {
    const std::string two_byte = "\xC3\xA9";
    const struct {
        std::string text;
        // Parts hold up to 200 bytes. After 199 letters a two-byte character would end at 201, so
        // it moves to the next part: 199, then 2 + 1 = 3. The three-byte character after 198
        // letters moves likewise, giving 198 and 4. An empty text gives one empty part, not none.
        std::vector<std::size_t> sizes;
    } cases[] = {
        {"", {0}},
        {std::string(450, 'a'), {200, 200, 50}},
        {std::string(200, 'a'), {200}},
        {std::string(199, 'a') + two_byte + "b", {199, 3}},
        {std::string(198, 'a') + "\xE2\x82\xAC" + "b", {198, 4}},
    };
    for (const auto& c : cases) {
        const auto parts = cut_utf8_parts(c.text, kChatPartBytes);
        std::vector<std::size_t> sizes;
        std::string joined;
        for (const auto& p : parts) {
            sizes.push_back(p.size());
            joined += p;
        }
        EXPECT_EQ(sizes, c.sizes) << c.text.size();
        EXPECT_EQ(joined, c.text);
    }
    // A limit smaller than a character still ends.
    EXPECT_EQ(cut_utf8_parts("\xE2\x82\xAC", 1).size(), 3u);
}

TEST(LinkPictures, OutgoingPictureBlocks) {
    const Bytes bytes(1000, 0x5A);
    const auto picture = make_outgoing_picture(4, bytes, 160, 120, 0, 70, 192, "hello");
    // 1000 bytes in blocks of 192 make five full blocks and a last one of 1000 - 960 = 40.
    EXPECT_EQ(picture.header.block_count, 6);
    EXPECT_EQ(picture.header.total, 1000u);
    EXPECT_EQ(picture.header.crc32, crc32(bytes));
    ASSERT_EQ(picture.blocks.size(), 6u);
    EXPECT_EQ(picture.blocks[0].size(), 192u);
    EXPECT_EQ(picture.blocks[5].size(), 40u);
    // The block size is kept within 16 to 1024 and not refused: 4 becomes 16, and 5000 below
    // becomes 1024.
    EXPECT_EQ(make_outgoing_picture(1, bytes, 1, 1, 0, 0, 4, "").header.block_size, 16);
    EXPECT_EQ(make_outgoing_picture(1, bytes, 1, 1, 0, 0, 5000, "").header.block_size, 1024);
}

TEST(LinkPictures, HeaderChecksInOrder) {
    // A consistent header to start from: 1000 bytes in blocks of 192 need 6 blocks.
    const PictureHeader ok{"", 1000, 0, 160, 120, 192, 6, 1, 0, 0};
    auto with = [&](auto change) {
        PictureHeader h = ok;
        change(h);
        return h;
    };
    // Two rows break two rules at once and so fix the order of the checks: the size comes before
    // the dimensions, and the dimensions before the block count. 100001 is one byte over the limit
    // passed in below.
    const struct {
        PictureHeader header;
        const char* reason;
    } cases[] = {
        {ok, ""},
        {with([](PictureHeader& h) { h.total = 0; }), "picture too big"},
        {with([](PictureHeader& h) { h.total = 100001; h.width = 0; }), "picture too big"},
        {with([](PictureHeader& h) { h.width = 1025; }), "picture dimensions not accepted"},
        {with([](PictureHeader& h) { h.height = 0; h.block_count = 5; }), "picture dimensions not accepted"},
        {with([](PictureHeader& h) { h.block_count = 5; }), "picture header inconsistent"},
        {with([](PictureHeader& h) { h.block_size = 15; }), "picture header inconsistent"},
    };
    for (const auto& c : cases) {
        const auto result = start_incoming_picture(c.header, 100000, kMaxPictureSide);
        // An empty reason marks the header that must be accepted. The result then holds a picture
        // with a place for each block, otherwise the text of the refusal.
        if (*c.reason == 0) {
            EXPECT_EQ(std::get<IncomingPicture>(result).blocks.size(), 6u);
        } else {
            EXPECT_EQ(std::get<std::string>(result), c.reason);
        }
    }
}

TEST(LinkPictures, BlocksArriveInAnyOrderOnce) {
    const Bytes bytes = [] {
        Bytes b(1000);
        // As 7 is odd, the values run through all 256 before repeating. Neighbouring blocks
        // therefore differ, and swapping them would show.
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7);
        return b;
    }();
    const auto out = make_outgoing_picture(2, bytes, 10, 10, 0, 0, 192, "");
    auto in = std::get<IncomingPicture>(start_incoming_picture(out.header, 100000, kMaxPictureSide));

    EXPECT_TRUE(store_picture_block(in, 5, out.blocks[5]));
    EXPECT_FALSE(store_picture_block(in, 5, out.blocks[5]));  // a repeat
    EXPECT_FALSE(store_picture_block(in, 4, out.blocks[5]));  // length of the last block
    EXPECT_FALSE(store_picture_block(in, 6, out.blocks[0]));  // past the count
    EXPECT_TRUE(store_picture_block(in, 1, out.blocks[1]));
    // Counts the accepted blocks alone; the three refused ones changed nothing.
    EXPECT_EQ(in.received, 2u);
    EXPECT_EQ(missing_picture_blocks(in), (std::vector<std::uint16_t>{0, 2, 3, 4}));

    const Bytes partial = join_picture_blocks(in);
    // Gaps do not shorten the joined picture, so its length says nothing about completeness. The
    // CRC-32 from the header does.
    EXPECT_EQ(partial.size(), bytes.size());
    EXPECT_NE(crc32(partial), out.header.crc32);

    // Fills exactly the gaps listed above, after which the picture equals the original byte for
    // byte.
    for (std::uint16_t i : {0, 2, 3, 4}) store_picture_block(in, i, out.blocks[i]);
    EXPECT_EQ(join_picture_blocks(in), bytes);
}

TEST(LinkTypes, NewConfigAndStartOptions) {
    LinkConfig config = new_link_config("pa3xyz/p", "jo22xx");
    // The callsign is put into capitals, while the locator stays as it was typed.
    EXPECT_EQ(config.callsign, "PA3XYZ/P");
    EXPECT_EQ(config.locator, "jo22xx");
    EXPECT_EQ(config.id_interval_ms, 600000u);
    EXPECT_EQ(config.max_tries, 10);

    const struct {
        LinkStartOptions options;
        // The last option is a number of minutes, kept within 1 to 10: 0 gives 60000 ms, 25 gives
        // 600000 and 3 gives 180000. Levels are limited to 5, so 9 becomes 5 both as the highest
        // and as the locked level.
        std::uint64_t id_interval_ms;
        std::optional<std::uint8_t> lock;
        std::uint8_t max_level;
    } cases[] = {
        {{5, std::nullopt, true, 0}, 60000, std::nullopt, 5},
        {{9, 9, false, 25}, 600000, 5, 5},
        {{2, 1, true, 3}, 180000, 1, 2},
    };
    for (const auto& c : cases) {
        // The same config goes through all the rows, so each call has to replace what the row
        // before it set.
        apply_start_options(config, c.options);
        EXPECT_EQ(config.id_interval_ms, c.id_interval_ms);
        EXPECT_EQ(config.lock_level, c.lock);
        EXPECT_EQ(config.max_level, c.max_level);
        EXPECT_EQ(config.accept_calls, c.options.accept_calls);
    }
    EXPECT_EQ(to_text(LinkSessionState::CallingCq), "CallingCq");
    EXPECT_EQ(to_text(LinkRole::Slave), "Slave");
}

}  // namespace
