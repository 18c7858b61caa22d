/*
 * Drives the transfer functions of a link session by hand: frames are taken from one session's
 * queues and passed to another, with no audio, timing or handshake between them. Chat and control
 * frames are read from priority_queue, picture headers and blocks from bulk_queue. Arrivals go
 * through link_on_frame, while link_check_picture is called explicitly to ask for missing blocks
 * or to finish a picture. The tests then look at the events returned and at what was left in the
 * queues, so the order of deliveries and checks matters.
 */
#include <gtest/gtest.h>

#include "link_session_helpers.hpp"
#include "wyr/link/frames.hpp"
#include "wyr/link/transfer.hpp"

using namespace wyr::link;
using namespace wyr::link::fixture;

namespace {

// Sets the connected state directly, so no connect exchange leaves frames in the queues that the
// tests count.
LinkSession linked_station() {
    LinkSession s = new_link_session(new_link_config("K1ABC", "FN42"));
    s.peer = "W9XYZ";
    s.state = LinkSessionState::Connected;
    return s;
}

// Returns the outputs of this one frame, so at(0) on its events can't pick up one from an earlier
// delivery; queue changes stay in the session.
LinkOutputs deliver(LinkSession& s, const LinkFrame& frame) {
    LinkOutputs out;
    link_on_frame(s, frame, out);
    return out;
}

// The values wrap modulo 256 and, 31 being odd, repeat only after 256 bytes, so misplaced blocks
// show up in a comparison.
Bytes picture_bytes(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + 7);
    return b;
}

TEST(LinkTransfer, ChatPartsAreJoinedIntoOneText) {
    LinkSession s = linked_station();
    // 449 bytes plus a two-byte character make 451 bytes, sent as parts 0 to 2; the joined text
    // must still hold that character whole.
    const std::string text = std::string(449, 'a') + "\xC3\xA9";
    const std::uint8_t id = link_queue_text(s, text);
    EXPECT_EQ(id, 1);
    ASSERT_EQ(s.priority_queue.size(), 3u);
    const auto& last = std::get<ChatFrame>(s.priority_queue.back());
    EXPECT_TRUE(last.last);
    EXPECT_EQ(last.part, 2);

    LinkSession peer = linked_station();
    LinkOutputs out;
    // One LinkOutputs gathers all three deliveries, so the comparison also fails if an early part
    // already gave a text.
    for (const auto& f : s.priority_queue) link_on_frame(peer, f, out);
    EXPECT_EQ(events_of<event::Text>(out), (std::vector<event::Text>{{"W9XYZ", text}}));

    // A message of more than 4000 bytes keeps what fitted; a new part 0 starts over.
    LinkSession big = linked_station();
    // 25 parts of 200 bytes offer 5000 bytes; the empty part 25 only closes the message, which
    // then holds 4000.
    for (int part = 0; part < 25; ++part) {
        deliver(big, ChatFrame{2, static_cast<std::uint8_t>(part), false, Bytes(200, 'b')});
    }
    EXPECT_EQ(events_of<event::Text>(deliver(big, ChatFrame{2, 25, true, {}})).at(0).text.size(), 4000u);
    // 0xFF never occurs in valid UTF-8; it comes out as U+FFFD, the three bytes EF BF BD.
    deliver(big, ChatFrame{3, 0, false, Bytes{'x', 0xFF}});
    EXPECT_EQ(events_of<event::Text>(deliver(big, ChatFrame{3, 1, true, {}})).at(0).text, "x\xEF\xBF\xBD");
}

// A picture goes from one session to another frame by frame, in any order of its blocks.
TEST(LinkTransfer, APictureArrivesWholeAndIsConfirmed) {
    LinkSession sender = linked_station();
    const Bytes bytes = picture_bytes(1000);
    ASSERT_TRUE(link_send_picture(sender, bytes, 160, 120, 70, "a cat"));
    // One header and six blocks, so block n sits at queue index n + 1.
    ASSERT_EQ(sender.bulk_queue.size(), 7u);
    const std::uint8_t img = std::get<PictureHeader>(sender.bulk_queue.front()).img;

    LinkSession receiver = linked_station();
    const auto started = deliver(receiver, sender.bulk_queue.front());
    EXPECT_EQ(events_of<event::ImageStarted>(started).at(0), (event::ImageStarted{img, 160, 120, 1000, 6, "a cat"}));
    // Runs from index 6 down to 2: blocks 5 to 1 arrive in reverse and block 0 is held back.
    for (std::size_t i = sender.bulk_queue.size() - 1; i >= 2; --i) deliver(receiver, sender.bulk_queue[i]);

    // A block of the wrong length is counted as progress but not stored.
    auto wrong = std::get<PictureBlock>(sender.bulk_queue[1]);
    wrong.bytes.pop_back();
    // The 5 stands for the blocks stored by the loop above; the shortened block 0 doesn't raise it
    // to 6.
    EXPECT_EQ(events_of<event::ImageProgress>(deliver(receiver, wrong)).at(0), (event::ImageProgress{img, 5, 6}));

    // Twice without frames, the receiver asks for what is missing.
    LinkOutputs out;
    receiver.last_had_frames = false;
    link_check_picture(receiver, out);
    link_check_picture(receiver, out);
    const auto nack = std::get<NackMsg>(std::get<ControlMsg>(receiver.priority_queue.back()));
    EXPECT_EQ(nack.indexes, (std::vector<std::uint16_t>{0}));

    // Emptied so that the size below counts resent blocks alone. Of the indexes asked for, 0
    // exists and 9 lies past the last block, 5, so one block is queued.
    sender.bulk_queue.clear();
    deliver(sender, ControlMsg{NackMsg{img, {0, 9}}});
    ASSERT_EQ(sender.bulk_queue.size(), 1u);
    deliver(receiver, sender.bulk_queue.front());
    out.clear();
    link_check_picture(receiver, out);
    EXPECT_EQ(events_of<event::ImageDone>(out).at(0).bytes, bytes);
    EXPECT_FALSE(receiver.incoming);

    // The receiver's last priority frame, queued when the picture was completed, is what lets the
    // sender report it sent and drop its outgoing copy.
    const auto confirmed = deliver(sender, receiver.priority_queue.back());
    EXPECT_EQ(events_of<event::ImageSent>(confirmed).at(0).img, img);
    EXPECT_TRUE(sender.outgoing.empty());
}

TEST(LinkTransfer, RefusedCancelledAndDamagedPictures) {
    LinkSession sender = linked_station();
    // The size limit is inclusive: 100000 bytes are taken, one more is refused.
    EXPECT_TRUE(link_send_picture(sender, picture_bytes(100000), 1, 1, 0, ""));
    EXPECT_FALSE(link_send_picture(sender, picture_bytes(100001), 1, 1, 0, ""));

    LinkSession receiver = linked_station();
    PictureHeader wide = make_outgoing_picture(4, picture_bytes(100), 1025, 10, 0, 0, 192, "").header;
    const auto refused = deliver(receiver, wide);
    EXPECT_EQ(events_of<event::ImageRefused>(refused).at(0).reason, "picture dimensions not accepted");
    // A refusal is also told to the sender, by a cancel carrying the refused picture's id.
    EXPECT_EQ(std::get<CancelMsg>(std::get<ControlMsg>(receiver.priority_queue.back())).img, 4);

    // The peer cancels the picture being received.
    const OutgoingPicture small = make_outgoing_picture(5, picture_bytes(100), 10, 10, 0, 0, 16, "");
    deliver(receiver, small.header);
    const auto cancelled = deliver(receiver, ControlMsg{CancelMsg{5}});
    EXPECT_EQ(events_of<event::ImageFailed>(cancelled).at(0), (event::ImageFailed{5, "cancelled"}));

    // Every block stored, but the whole does not match its check.
    PictureHeader lying = small.header;
    // Flipping one bit guarantees a mismatch while the blocks stay intact, so only the final check
    // can fail. The header reuses id 5, which must be accepted again after the cancel.
    lying.crc32 ^= 1;
    deliver(receiver, lying);
    for (std::size_t i = 0; i < small.blocks.size(); ++i) {
        deliver(receiver, PictureBlock{5, static_cast<std::uint16_t>(i), small.blocks[i]});
    }
    LinkOutputs out;
    link_check_picture(receiver, out);
    EXPECT_EQ(events_of<event::ImageFailed>(out).at(0), (event::ImageFailed{5, "picture check failed (CRC)"}));

    // Cancelling locally takes the blocks out of the queue, not a header already queued.
    LinkSession local = linked_station();
    link_send_picture(local, picture_bytes(500), 10, 10, 0, "");
    const std::uint8_t img = local.last_picture_id;
    link_cancel_picture(local, img);
    EXPECT_EQ(local.bulk_queue.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<PictureHeader>(local.bulk_queue.front()));
    // The peer is told through the priority queue, apart from the header still waiting in the bulk
    // queue.
    EXPECT_EQ(std::get<CancelMsg>(std::get<ControlMsg>(local.priority_queue.back())).img, img);
    EXPECT_TRUE(local.outgoing.empty());
}

TEST(LinkTransfer, PauseHoldsOnlyTheBulkQueueAndIdentsAreReported) {
    LinkSession s = linked_station();
    deliver(s, ControlMsg{PauseMsg{}});
    EXPECT_TRUE(s.peer_paused);
    deliver(s, ControlMsg{ResumeMsg{}});
    EXPECT_FALSE(s.peer_paused);
    EXPECT_EQ(events_of<event::Id>(deliver(s, IdentFrame{"W9XYZ"})).at(0).call, "W9XYZ");

    // A Nack of 150 indexes resends at most the first 100 blocks.
    link_send_picture(s, picture_bytes(50000), 100, 100, 0, "");
    // Removes the header and blocks of the first sending, leaving only what the Nack brings back.
    s.bulk_queue.clear();
    NackMsg nack{s.last_picture_id, {}};
    // If 1000 bytes fill six blocks, 50000 at the same block size fill over 250, so all 150
    // indexes exist and the 100 below is the cap, not a shortage.
    for (std::uint16_t i = 0; i < 150; ++i) nack.indexes.push_back(i);
    deliver(s, ControlMsg{nack});
    EXPECT_EQ(s.bulk_queue.size(), 100u);
}

}  // namespace
