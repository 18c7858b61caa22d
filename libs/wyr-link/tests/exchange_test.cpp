/*
 * Checks how two stations exchange bursts: numbering, acknowledging, resending, choosing a level
 * and ending the link. A test takes a fresh linked pair, overwrites the session fields its case
 * needs, then sends with link_build_burst or receives with link_on_burst. Both change the session
 * in place and return a list of actions, from which bursts_of and events_of pick what is checked.
 * Where the slave has to be past the opening, the test first feeds it the pair's first burst. Time
 * is a plain argument, so nothing waits.
 */
#include <gtest/gtest.h>

#include "link_session_helpers.hpp"
#include "wyr/link/frames.hpp"
#include "wyr/link/transfer.hpp"

using namespace wyr::link;
using namespace wyr::link::fixture;

namespace {

// The time in milliseconds handed to the calls. It has to stay above 30000, because one test
// subtracts that much from this unsigned value.
constexpr std::uint64_t kNow = 200000;

// The numbers keep the order of the window, so comparing the result also checks that the remaining
// frames were not reordered.
std::vector<std::uint8_t> seqs_in_flight(const LinkSession& s) {
    std::vector<std::uint8_t> seqs;
    for (const auto& f : s.in_flight) seqs.push_back(f.seq);
    return seqs;
}

// Decoding stops at the first damaged frame, so a frame missing here may also mean that one before
// it did not parse.
std::vector<LinkFrame> frames_in(const BurstOut& burst) {
    std::vector<LinkFrame> frames;
    for (auto& [seq, frame] : decode_link_frames(burst.payload)) frames.push_back(frame);
    return frames;
}

// A burst from the slave to the master of a linked pair, with this payload.
BurstRx from_peer(const LinkedPair& pair, Bytes payload, std::uint8_t ack, std::uint16_t sack = 0) {
    BurstOut out;
    // The identity must match the receiving session: a burst with another pair check is ignored
    // altogether.
    out.header.session_id = pair.master.session_id;
    out.header.pair_check = pair.master.pair_check;
    // An ack names the last frame received in order. 0xFF is therefore what a peer sends that
    // still waits for frame 0.
    out.header.ack = ack;
    out.header.sack = sack;
    out.header.asked = 1;
    // The kind is chosen before the payload is moved out below; afterwards the parameter no longer
    // tells what is sent.
    out.header.kind = payload.empty() ? kBurstEmpty : kBurstFrames;
    out.payload = std::move(payload);
    return heard_perfectly(out);
}

TEST(LinkExchange, TheFirstBurstOpensWithAnIdentAndAnIdleBuildIsAnEmptyBurst) {
    LinkedPair pair = linked_pair();
    const auto first = bursts_of(pair.first_burst).at(0);
    EXPECT_EQ(std::get<IdentFrame>(frames_in(first).at(0)).call, "K1ABC");
    EXPECT_EQ(first.header.kind, kBurstFrames);

    LinkSession& s = pair.slave;
    link_on_burst(s, heard_perfectly(first), kNow);  // acknowledged and answered
    // With nothing left in flight the next build has no frame to carry. The flag is cleared so
    // that the last check shows the build itself setting it.
    s.in_flight.clear();
    s.awaiting_reply = false;
    const auto empty = bursts_of(link_build_burst(s, kNow)).at(0);
    EXPECT_EQ(empty.header.kind, kBurstEmpty);
    EXPECT_EQ(empty.header.flags, kFlagsEmpty);
    EXPECT_EQ(empty.header.level, 0);
    EXPECT_TRUE(empty.payload.empty());
    EXPECT_TRUE(s.awaiting_reply);
}

TEST(LinkExchange, AFullWindowTakesNoNewFrame) {
    LinkedPair pair = linked_pair();
    LinkSession& s = pair.master;
    // At this level one burst has room for all the short frames the window admits, so the window
    // is what stops the filling.
    s.tx_level = 5;
    s.in_flight.clear();
    // Starting at 250 makes the numbers wrap inside the window: 250 to 255, then 0 to 9.
    s.next_tx_seq = 250;
    for (int i = 0; i < 20; ++i) link_queue_text(s, "x");
    link_build_burst(s, kNow);
    EXPECT_EQ(s.in_flight.size(), 16u);
    EXPECT_EQ(s.in_flight.back().seq, 9);  // 250 + 15, wrapped
    // Nothing was acknowledged in between, so the 16 places stay taken and 4 of the 20 texts
    // remain queued.
    link_build_burst(s, kNow);
    EXPECT_EQ(s.in_flight.size(), 16u);
    EXPECT_EQ(s.priority_queue.size(), 4u);
}

TEST(LinkExchange, AcknowledgementsRemoveWhatThePeerHas) {
    const struct {
        std::uint8_t first;
        std::uint8_t ack;
        // Bit n stands for frame ack + 2 + n. Frame ack + 1 needs no bit, as it is the one the
        // peer is missing. With ack 5, bit 0 is 7; with ack 255, bit 1 is 258, which wraps to 2.
        std::uint16_t sack;
        std::vector<std::uint8_t> kept;
    } cases[] = {
        {3, 5, 0x0001, {6, 8}},        // 5 and before, and 7 by sack bit 0
        {3, 2, 0x0000, {3, 4, 5, 6, 7, 8}},
        {254, 255, 0x0002, {0, 1, 3}},  // wraps: 254, 255 acked, 2 by bit 1
        {3, 8, 0x0000, {}},
    };
    for (const auto& c : cases) {
        LinkedPair pair = linked_pair();
        LinkSession& s = pair.master;
        s.in_flight.clear();
        // Six frames sent once each. The cast wraps the numbers, so a start of 254 gives 254, 255,
        // 0, 1, 2, 3.
        for (int i = 0; i < 6; ++i) s.in_flight.push_back({ChatFrame{}, static_cast<std::uint8_t>(c.first + i), 1});
        link_on_burst(s, from_peer(pair, {}, c.ack, c.sack), kNow);
        EXPECT_EQ(seqs_in_flight(s), c.kept) << int(c.ack);
    }
}

TEST(LinkExchange, FramesAreDeliveredInOrderOnceAndOnlyWithinTheWindow) {
    LinkedPair pair = linked_pair();
    LinkSession& s = pair.master;
    s.next_rx_seq = 3;
    // Each frame is a whole message of one part, so it gives a text event of its own as soon as it
    // is delivered.
    auto chat = [](std::uint8_t seq, const char* text) {
        return encode_link_frame(ChatFrame{seq, 0, true, Bytes(text, text + 1)}, seq);
    };
    Bytes payload;
    // Frame 3 is expected, so the window reaches to 18 and 20 is thrown away. The first 5 is held
    // until 3 and 4 are there; the second 5 is a repeat, and its capital C must not replace the
    // held text.
    for (const Bytes& f : {chat(5, "c"), chat(20, "z"), chat(3, "a"), chat(5, "C"), chat(4, "b")}) {
        payload.insert(payload.end(), f.begin(), f.end());
    }
    const auto out = link_on_burst(s, from_peer(pair, payload, 0xFF), kNow);
    std::string order;
    for (const auto& t : events_of<event::Text>(out)) order += t.text;
    EXPECT_EQ(order, "abc");
    EXPECT_EQ(s.next_rx_seq, 6);
    // An empty store also shows that frame 20 was not kept for later.
    EXPECT_TRUE(s.held.empty());
    // The answer acknowledges 5.
    EXPECT_EQ(bursts_of(out).at(0).header.ack, 5);
}

TEST(LinkExchange, HeldFramesAreReportedInTheSack) {
    LinkedPair pair = linked_pair();
    LinkSession& s = pair.slave;
    link_on_burst(s, heard_perfectly(bursts_of(pair.first_burst).at(0)), kNow);
    // Read from the session after the opening burst, so the test does not depend on how many
    // frames that burst carried.
    const std::uint8_t expected = s.next_rx_seq;
    // Two numbers ahead, so the frames expected and expected + 1 are missing and this one can only
    // be held.
    Bytes payload = encode_link_frame(ChatFrame{1, 0, true, {}}, static_cast<std::uint8_t>(expected + 2));
    BurstOut b;
    b.header.session_id = s.session_id;
    b.header.pair_check = s.pair_check;
    b.payload = payload;
    const auto answer = bursts_of(link_on_burst(s, heard_perfectly(b), kNow)).at(0);
    EXPECT_EQ(answer.header.ack, static_cast<std::uint8_t>(expected - 1));
    // The ack is expected - 1, so the held frame is ack + 3, which is bit 1.
    EXPECT_EQ(answer.header.sack, 0x0002);
}

// The decision for a frame that cannot get through: the link ends orderly with a reason.
TEST(LinkExchange, AFrameSentElevenTimesIsDroppedAndEndsTheLink) {
    LinkedPair pair = linked_pair();
    LinkSession& s = pair.master;
    s.in_flight.clear();
    // Ten tries are already counted, so the build below would be the eleventh sending.
    s.in_flight.push_back({PictureBlock{7, 12, Bytes(10, 1)}, 0, 10});
    s.last_heard_ms = kNow - 30000;
    const auto out = link_build_burst(s, kNow);
    ASSERT_EQ(events_of<event::Dropped>(out).size(), 1u);
    EXPECT_EQ(events_of<event::Dropped>(out)[0].what, "picture 7 block 12");
    EXPECT_EQ(s.state, LinkSessionState::Disconnecting);
    const auto bursts = bursts_of(out);
    // The dropped frame is not sent once more: the disconnect burst is the only one.
    ASSERT_EQ(bursts.size(), 1u);
    EXPECT_EQ(bursts[0].header.kind, kBurstDisconnect);

    // Confirmed by the peer, or not: the reason stays the same.
    BurstOut confirm;
    confirm.header.session_id = s.session_id;
    confirm.header.pair_check = s.pair_check;
    confirm.header.kind = kBurstDisconnect;
    // Copied before the confirmation arrives, so both ways of ending start from the same state.
    LinkSession unconfirmed = s;
    EXPECT_EQ(events_of<event::Disconnected>(link_on_burst(s, heard_perfectly(confirm), kNow)).at(0).message,
              "a frame could not be delivered");
    std::vector<event::Disconnected> ends;
    // Ticks second by second until the session gives up waiting. The limit of 120 seconds keeps
    // the loop finite if the event never comes.
    for (std::uint64_t t = kNow; ends.empty() && t < kNow + 120000; t += 1000) {
        ends = events_of<event::Disconnected>(link_on_tick(unconfirmed, t));
    }
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].message, "a frame could not be delivered");
}

// A station ending the link answers whatever the peer still sends with its disconnect burst:
// the peer listens where replies come, not where an unasked burst went.
TEST(LinkExchange, AStationEndingTheLinkAnswersWithItsDisconnectBurst) {
    LinkedPair pair = linked_pair();
    LinkSession& s = pair.slave;
    s.state = LinkSessionState::Disconnecting;
    BurstOut data;
    data.header.session_id = s.session_id;
    data.header.pair_check = s.pair_check;
    data.payload = encode_link_frame(ChatFrame{1, 0, true, {'h', 'i'}}, 0);
    const auto out = link_on_burst(s, heard_perfectly(data), kNow);
    // The chat frame parses, but a station that is ending the link no longer delivers text.
    EXPECT_TRUE(events_of<event::Text>(out).empty());
    const auto bursts = bursts_of(out);
    ASSERT_EQ(bursts.size(), 1u);
    EXPECT_EQ(bursts[0].header.kind, kBurstDisconnect);
    EXPECT_TRUE(bursts[0].payload.empty());
    // A data burst is no confirmation, so the session goes on waiting for the peer's disconnect
    // burst.
    EXPECT_EQ(s.state, LinkSessionState::Disconnecting);
}

TEST(LinkExchange, DroppedTextsByKind) {
    const struct {
        LinkFrame frame;
        const char* what;
    } cases[] = {
        {ChatFrame{}, "a chat message part"},
        {PictureHeader{}, "a picture header"},
        {ControlMsg{PauseMsg{}}, "a control message"},
        {IdentFrame{"K1ABC"}, "an identification"},
    };
    for (const auto& c : cases) {
        // A new pair for each case, because dropping a frame leaves the session disconnecting.
        LinkedPair pair = linked_pair();
        pair.master.in_flight = {{c.frame, 0, 10}};
        EXPECT_EQ(events_of<event::Dropped>(link_build_burst(pair.master, kNow)).at(0).what, c.what);
    }
}

TEST(LinkExchange, AtLevelZeroOversizedChatIsSplitAndNacksAreCut) {
    const struct {
        std::string text;
        // A burst at level 0 holds 70 bytes, and a chat frame needs 9 besides its text: 4 of
        // header, 3 of chat fields and 2 of CRC. That leaves 61 bytes of text, so 62 letters
        // become 61 and 1, in frames of 70 and 10 bytes. In the last case a cut at 61 would fall
        // inside the two-byte character, so the cut is at 60.
        std::vector<std::size_t> frame_sizes;
    } cases[] = {
        {std::string(61, 'a'), {70}},
        {std::string(62, 'a'), {70, 10}},
        {std::string(60, 'a') + "\xC3\xA9", {69, 11}},  // the character is not split
    };
    for (const auto& c : cases) {
        LinkedPair pair = linked_pair();
        LinkSession& s = pair.master;
        s.in_flight.clear();
        s.priority_queue.clear();
        s.tx_level = 0;
        link_queue_text(s, c.text);
        std::vector<std::size_t> sizes;
        std::string joined;
        // Builds until the queue is empty, three times at most, so a text that is never used up
        // cannot hang the test.
        for (int i = 0; i < 3 && !(s.priority_queue.empty() && i > 0); ++i) {
            const auto burst = bursts_of(link_build_burst(s, kNow)).at(0);
            if (burst.payload.empty()) break;
            sizes.push_back(burst.payload.size());
            for (const auto& f : frames_in(burst)) {
                const auto& chat = std::get<ChatFrame>(f);
                joined.append(chat.bytes.begin(), chat.bytes.end());
            }
            // Stands in for the acknowledgement. A part still in flight could be sent again and be
            // counted twice.
            s.in_flight.clear();
        }
        EXPECT_EQ(sizes, c.frame_sizes) << c.text.size();
        EXPECT_EQ(joined, c.text);
    }

    LinkedPair pair = linked_pair();
    LinkSession& s = pair.master;
    s.in_flight.clear();
    s.tx_level = 0;
    NackMsg nack{3, {}};
    // Fifty indexes would make a frame of 8 + 2 * 50 = 108 bytes, well over the 70 that fit.
    for (std::uint16_t i = 0; i < 50; ++i) nack.indexes.push_back(i);
    s.priority_queue.assign({ControlMsg{nack}});
    const auto burst = bursts_of(link_build_burst(s, kNow)).at(0);
    const auto sent = std::get<NackMsg>(std::get<ControlMsg>(frames_in(burst).at(0)));
    EXPECT_EQ(sent.indexes.size(), 31u);  // (70 - 8) / 2
    EXPECT_EQ(burst.payload.size(), 70u);
}

TEST(LinkExchange, AskedLevelFollowsTheMeasuredSnr) {
    LinkedPair pair = linked_pair();
    LinkSession& s = pair.master;
    const Bytes one = encode_link_frame(ControlMsg{PauseMsg{}}, 0);
    s.asked_level = 1;
    s.good_bursts = 0;
    // Hears one undamaged burst at the given SNR. The caller passes consecutive numbers, so each
    // frame is new and in order.
    auto good = [&](std::uint8_t seq, double snr) {
        BurstRx rx = from_peer(pair, encode_link_frame(ControlMsg{ResumeMsg{}}, seq), 0xFF);
        rx.snr_db = snr;
        return link_on_burst(s, rx, kNow);
    };
    s.next_rx_seq = 0;
    good(0, 20);
    // One good burst is not enough to ask for more; the second in a row raises the level by one.
    EXPECT_EQ(s.asked_level, 1);
    const auto second = good(1, 20);
    EXPECT_EQ(s.asked_level, 2);
    EXPECT_EQ(events_of<event::Level>(second).back(), (event::Level{s.tx_level, 2}));

    s.asked_level = 3;
    BurstRx bad = from_peer(pair, one, 0xFF);
    // One of the two codewords failed. A single bad burst at low SNR lowers the level at once,
    // here from 3 to 1, while rising took two good ones.
    bad.codeword_ok = {true, false};
    bad.snr_db = -5;
    link_on_burst(s, bad, kNow);
    EXPECT_EQ(s.asked_level, 1);

    // A locked level overrides the measurement, even at -10 dB, and 9 is limited to the highest
    // level, 5.
    s.config.lock_level = 9;
    good(2, -10);
    EXPECT_EQ(s.asked_level, 5);
}

// A picture block in flight does not fit level 0; the empty bursts that are all the sender can
// then send must still lift the level, or the link would idle on forever.
TEST(LinkExchange, EmptyBurstsLiftTheLevelOutOfZero) {
    LinkedPair pair = linked_pair();
    LinkSession& m = pair.master;
    LinkSession& s = pair.slave;
    link_on_burst(s, heard_perfectly(bursts_of(pair.first_burst).at(0)), kNow);
    m.in_flight.clear();
    InFlightFrame block;
    block.frame = PictureBlock{1, 0, Bytes(192, 7)};
    // The number comes from the session's own counter, so it follows those the slave has already
    // received.
    block.seq = m.next_tx_seq++;
    block.tries = 1;
    m.in_flight.push_back(std::move(block));
    s.asked_level = 0;
    m.tx_level = 0;
    bool block_sent = false;
    // In each round the slave hears the burst at 9 dB and its reply carries the level it asks for
    // back to the master. The block's frame takes 192 + 13 = 205 bytes, so the payload stays empty
    // until the master has left level 0.
    for (int round = 0; round < 6 && !block_sent; ++round) {
        const auto burst = bursts_of(link_build_burst(m, kNow)).at(0);
        block_sent = !burst.payload.empty();
        const auto reply = bursts_of(link_on_burst(s, heard_perfectly(burst, 9), kNow));
        link_on_burst(m, heard_perfectly(reply.at(0), 9), kNow);
    }
    EXPECT_TRUE(block_sent);
    EXPECT_EQ(s.asked_level, 1);
}

TEST(LinkExchange, ADisconnectBurstIsConfirmedAndEndsTheLink) {
    LinkedPair pair = linked_pair();
    BurstRx rx = from_peer(pair, {}, 0xFF);
    rx.header.kind = kBurstDisconnect;
    const auto out = link_on_burst(pair.master, rx, kNow);
    // The order matters: the confirming burst comes before the event that reports the end. The
    // session is idle at once and, unlike the station that began the ending, does not wait for a
    // reply.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<event::Quality>(std::get<LinkEvent>(out[0])));
    EXPECT_EQ(std::get<BurstOut>(out[1]).header.kind, kBurstDisconnect);
    EXPECT_EQ(std::get<event::Disconnected>(std::get<LinkEvent>(out[2])).message, "remote station ended the link");
    EXPECT_EQ(pair.master.state, LinkSessionState::Idle);
}

TEST(LinkExchange, OnlyTheSlaveAnswersEveryBurst) {
    LinkedPair pair = linked_pair();
    LinkSession& m = pair.master;
    // With no frame in flight and none queued the master has nothing to say and stays silent, so
    // the exchange can come to rest.
    m.in_flight.clear();
    m.priority_queue.clear();
    EXPECT_TRUE(bursts_of(link_on_burst(m, from_peer(pair, {}, 0xFF), kNow)).empty());

    // Another link's bursts are not even looked at.
    BurstRx foreign = from_peer(pair, {}, 0xFF);
    foreign.header.pair_check ^= 1;
    // The whole list is empty, so not even a quality event is reported for a foreign burst.
    EXPECT_TRUE(link_on_burst(m, foreign, kNow).empty());

    LinkSession& s = pair.slave;
    link_on_burst(s, heard_perfectly(bursts_of(pair.first_burst).at(0)), kNow);
    // The slave has nothing to send either, yet it must reply, because the master waits for an
    // answer to its burst.
    s.in_flight.clear();
    BurstOut empty;
    empty.header.session_id = s.session_id;
    empty.header.pair_check = s.pair_check;
    empty.header.kind = kBurstEmpty;
    EXPECT_EQ(bursts_of(link_on_burst(s, heard_perfectly(empty), kNow)).size(), 1u);
}

}  // namespace
