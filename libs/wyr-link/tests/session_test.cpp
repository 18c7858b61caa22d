/*
 * Drives the link session through its whole life without audio: commands, slots, received beacons
 * and clock ticks go in, and beacons, bursts and events come out. The time is an argument, so
 * timeouts are tested by passing later milliseconds or by setting the session's own time fields.
 * State carries over from one call to the next, so the order of steps within a test matters. Tests
 * of a running link start from linked_pair, where K1ABC is the master and W9XYZ the slave.
 */
#include <gtest/gtest.h>

#include "link_session_helpers.hpp"
#include "wyr/link/codes.hpp"
#include "wyr/link/frames.hpp"
#include "wyr/link/transfer.hpp"

using namespace wyr::link;
using namespace wyr::link::fixture;

namespace {

LinkSession station(const char* call = "K1ABC") { return new_link_session(new_link_config(call, "FN42")); }

// The SNR is the caller's own report, separate from the SNR at which the test lets the session
// hear this beacon.
BeaconMsg call_beacon(const char* to, const char* from, std::int8_t snr = 0, std::uint8_t level = 5) {
    return {BeaconType::Call, snr, level, 0, to, from};
}

TEST(LinkSession, CallsThatCannotStart) {
    LinkSession s = station();
    // A target of nothing but white space counts as empty. The refusal is an event, and the
    // session stays idle.
    for (const char* target : {"", "   ", "\t"}) {
        const auto out = link_session_command(s, cmd::Call{target}, 0);
        EXPECT_EQ(events_of<event::ConnectFailed>(out).at(0).message, "cannot call now");
        EXPECT_EQ(s.state, LinkSessionState::Idle);
    }
    LinkedPair pair = linked_pair();
    EXPECT_FALSE(link_start_call(pair.master, "G4XYZ"));
    EXPECT_FALSE(link_start_call(pair.slave, "G4XYZ"));
}

// Transmitting in the slots where the other station transmits would keep the two from hearing each
// other. If it was never heard, the caller takes the odd slots.
TEST(LinkSession, TheCallerTakesTheParityOppositeToWhereItHeardTheStation) {
    const struct {
        std::optional<bool> heard_even;
        bool even_slots;
    } cases[] = {{std::nullopt, false}, {true, false}, {false, true}};
    for (const auto& c : cases) {
        LinkSession s = station();
        if (c.heard_even) link_on_beacon(s, {BeaconType::Cq, 0, 5, 0, "w9xyz", "EN37"}, 3, *c.heard_even, 0);
        // Callsigns are trimmed and put in upper case, so this matches the station heard as w9xyz.
        ASSERT_TRUE(link_start_call(s, " w9xyz "));
        EXPECT_EQ(s.call_target, "W9XYZ");
        EXPECT_EQ(s.even_slots, c.even_slots);
        EXPECT_TRUE(link_on_slot(s, !c.even_slots).empty());
    }
}

TEST(LinkSession, ThreeCallsThenNoAnswer) {
    LinkSession s = station();
    link_on_beacon(s, {BeaconType::Cq, 0, 5, 0, "W9XYZ", "EN37"}, 7.4, true, 0);
    link_start_call(s, "W9XYZ");
    for (int i = 0; i < 3; ++i) {
        const auto beacons = beacons_of(link_on_slot(s, false));
        ASSERT_EQ(beacons.size(), 1u);
        // The Call reports the SNR at which the station was last heard, as a whole number: 7.4
        // becomes 7.
        EXPECT_EQ(beacons[0], (BeaconMsg{BeaconType::Call, 7, 5, 0, "W9XYZ", "K1ABC"}));
    }
    // Failure comes at the fourth own slot, not with the third Call, which leaves the last Call
    // time to be answered.
    const auto out = link_on_slot(s, false);
    EXPECT_TRUE(beacons_of(out).empty());
    EXPECT_EQ(events_of<event::ConnectFailed>(out).at(0).message, "no answer");
    EXPECT_EQ(s.state, LinkSessionState::Idle);
    // The target and the list of heard stations outlive the failed call.
    EXPECT_EQ(s.call_target, "W9XYZ");
    EXPECT_EQ(s.heard.count("W9XYZ"), 1u);
}

TEST(LinkSession, CqBeaconsAreHeardExceptOurOwn) {
    LinkSession s = station();
    EXPECT_TRUE(link_on_beacon(s, {BeaconType::Cq, 0, 5, 0, "k1abc", "FN42"}, 3, true, 0).empty());
    const auto out = link_on_beacon(s, {BeaconType::Cq, 0, 5, 0, "w9xyz", "EN37"}, 3.5, false, 0);
    // The event passes the callsign on as received, but the heard map is keyed in upper case, so a
    // lookup must use W9XYZ.
    EXPECT_EQ(events_of<event::Heard>(out).at(0), (event::Heard{"w9xyz", "EN37", 3.5}));
    EXPECT_FALSE(s.heard.at("W9XYZ").even);

    link_session_command(s, cmd::StartCq{}, 0);
    EXPECT_EQ(beacons_of(link_on_slot(s, true)).at(0), (BeaconMsg{BeaconType::Cq, 0, 5, 0, "K1ABC", "FN42"}));
    EXPECT_TRUE(link_on_slot(s, false).empty());
}

TEST(LinkSession, TheAnswerIsRepeatedThreeTimesUntilTheFirstBurst) {
    LinkSession s = station("W9XYZ");
    const auto out = link_on_beacon(s, call_beacon("W9XYZ", "k1abc", 12), 5, false, 123456);
    EXPECT_EQ(events_of<event::Connected>(out).at(0), (event::Connected{"K1ABC", s.session_id, LinkRole::Slave}));
    // The Call arrived in an odd slot, so the Answer goes out in even ones.
    EXPECT_TRUE(s.even_slots);
    ASSERT_TRUE(s.pending_beacon);
    // The better of the two measurements, 12 dB, offers level 2.
    EXPECT_EQ(*s.pending_beacon, (BeaconMsg{BeaconType::Answer, 5, 2, s.session_id, "W9XYZ", "k1abc"}));
    EXPECT_EQ(s.session_id, link_session_id(123456, "W9XYZ", "k1abc"));
    // The low bit is set, so a session id is never 0.
    EXPECT_EQ(s.session_id & 1, 1);

    for (int i = 0; i < 2; ++i) EXPECT_EQ(beacons_of(link_on_slot(s, true)).size(), 1u);
    // The caller calls again: it has not heard us, the repeats start over.
    EXPECT_TRUE(link_on_beacon(s, call_beacon("W9XYZ", "K1ABC"), 5, false, 130000).empty());
    // Two Answers had gone out. Without the restart the session would send just one more and then
    // give up; now it sends three, and the fourth slot ends the attempt.
    EXPECT_EQ(s.answer_repeats, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(beacons_of(link_on_slot(s, true)).size(), 1u);
    const auto failed = link_on_slot(s, true);
    EXPECT_EQ(events_of<event::ConnectFailed>(failed).at(0).message, "caller did not start");
    EXPECT_EQ(s.state, LinkSessionState::Idle);
}

// The offer is the level for the better of the two SNRs, limited by the level in the Call and by
// the own maximum. Level 1 starts at exactly 2.0 dB; 12 dB would give level 2, but a Call with
// level 1 holds it at 1.
TEST(LinkSession, OfferedLevelFromTheCall) {
    const struct {
        double heard;
        std::int8_t reported;
        std::uint8_t call_level;
        std::uint8_t max_level;
        std::uint8_t offered;
    } cases[] = {
        {1.9, -20, 5, 5, 0}, {2.0, -20, 5, 5, 1}, {5, 12, 5, 5, 2}, {5, 12, 1, 5, 1}, {20, 20, 5, 0, 0},
    };
    for (const auto& c : cases) {
        LinkSession s = station("W9XYZ");
        s.config.max_level = c.max_level;
        link_on_beacon(s, call_beacon("W9XYZ", "K1ABC", c.reported, c.call_level), c.heard, true, 1);
        EXPECT_EQ(s.pending_beacon->level, c.offered) << c.heard << " " << int(c.reported);
    }
}

TEST(LinkSession, AskedLevelFromTheAnswer) {
    const struct {
        double snr;
        std::uint8_t answer_level;
        std::uint8_t asked;
    } cases[] = {{1.9, 5, 0}, {2.0, 5, 1}, {10.9, 5, 1}, {11.0, 5, 2}, {11.0, 1, 1}};
    for (const auto& c : cases) {
        LinkSession s = station();
        link_start_call(s, "W9XYZ");
        const auto out = link_on_beacon(s, {BeaconType::Answer, 0, c.answer_level, 0x1235, "w9xyz", "K1ABC"}, c.snr,
                                        true, 50000);
        EXPECT_EQ(s.asked_level, c.asked) << c.snr;
        EXPECT_EQ(events_of<event::Connected>(out).at(0), (event::Connected{"W9XYZ", 0x1235, LinkRole::Master}));
        // The first burst comes out of the same call that takes in the Answer, without waiting for
        // a slot or a tick.
        EXPECT_EQ(bursts_of(out).size(), 1u);
        EXPECT_EQ(s.pair_check, link_pair_check("K1ABC", "W9XYZ"));
    }
}

TEST(LinkSession, BusyStationsAndThirdCallers) {
    // Calling out: a third station's call gets a Busy in the opposite parity.
    LinkSession caller = station();
    link_start_call(caller, "W9XYZ");
    link_on_beacon(caller, call_beacon("K1ABC", "G4XYZ"), 3, false, 0);
    // The own Call was due in odd slots; refusing a caller heard in an odd slot moves the session
    // to even ones.
    EXPECT_TRUE(caller.even_slots);
    EXPECT_EQ(*caller.pending_beacon, (BeaconMsg{BeaconType::Busy, 0, 0, 0, "K1ABC", "G4XYZ"}));
    const auto busy = link_on_beacon(caller, {BeaconType::Busy, 0, 0, 0, "W9XYZ", "K1ABC"}, 3, true, 0);
    EXPECT_EQ(events_of<event::ConnectFailed>(busy).at(0).message, "station is busy");

    // Not taking calls: Busy as well.
    LinkSession closed = station();
    link_session_command(closed, cmd::Accept{false}, 0);
    link_on_beacon(closed, call_beacon("K1ABC", "G4XYZ"), 3, true, 0);
    EXPECT_EQ(closed.pending_beacon->type, BeaconType::Busy);
    EXPECT_EQ(closed.state, LinkSessionState::Idle);

    // Linked: the Answer and the parity stay, and no beacon goes into the exchange.
    LinkedPair pair = linked_pair();
    LinkSession& slave = pair.slave;
    // The slave keeps its Answer pending after the link is set up, because the master may need to
    // hear it again. A Busy for a third station must not replace it.
    const BeaconMsg answer = *slave.pending_beacon;
    const bool parity = slave.even_slots;
    EXPECT_TRUE(link_on_beacon(slave, call_beacon("W9XYZ", "G4XYZ"), 3, !parity, 0).empty());
    EXPECT_EQ(*slave.pending_beacon, answer);
    EXPECT_EQ(slave.even_slots, parity);
    // The third caller gets no reply but is still noted as heard.
    EXPECT_EQ(slave.heard.count("G4XYZ"), 1u);
    link_on_beacon(pair.master, call_beacon("K1ABC", "G4XYZ"), 3, true, 0);
    EXPECT_FALSE(pair.master.pending_beacon);
}

TEST(LinkSession, EndBeaconsOnlyFromThePeerOfThisLink) {
    LinkedPair pair = linked_pair();
    LinkSession& s = pair.master;
    // Flipping bit 1 gives another id that is still odd. Both the session id and the sender must
    // match before an End closes the link; the sender's letter case does not matter.
    EXPECT_TRUE(link_on_beacon(s, {BeaconType::End, 0, 0, static_cast<std::uint16_t>(s.session_id ^ 2), "W9XYZ", ""},
                               0, true, 0)
                    .empty());
    EXPECT_TRUE(link_on_beacon(s, {BeaconType::End, 0, 0, s.session_id, "G4XYZ", ""}, 0, true, 0).empty());
    const auto out = link_on_beacon(s, {BeaconType::End, 0, 0, s.session_id, "w9xyz", ""}, 0, true, 0);
    EXPECT_EQ(events_of<event::Disconnected>(out).at(0).message, "remote station ended the link");
    EXPECT_EQ(s.state, LinkSessionState::Idle);
}

TEST(LinkSession, AbortAndSettingsCommands) {
    LinkSession idle = station();
    EXPECT_TRUE(link_session_command(idle, cmd::Abort{}, 0).empty());
    link_session_command(idle, cmd::MaxLevel{9}, 0);
    // Levels run from 0 to 5, so a higher maximum is cut to 5.
    EXPECT_EQ(idle.config.max_level, 5);
    link_session_command(idle, cmd::Lock{3}, 0);
    EXPECT_EQ(idle.config.lock_level, 3);
    const auto refused = link_session_command(idle, cmd::Image{{}, "", 1, 1, 0}, 0);
    EXPECT_EQ(events_of<event::ImageRefused>(refused).at(0).reason, "picture too big to send");

    LinkedPair pair = linked_pair();
    link_queue_text(pair.master, "lost");
    const auto out = link_session_command(pair.master, cmd::Abort{}, 0);
    EXPECT_EQ(events_of<event::Disconnected>(out).at(0).message, "aborted");
    // Unsent text and the peer's name must go with the link, or they would carry over into the
    // next one.
    EXPECT_TRUE(pair.master.priority_queue.empty());
    EXPECT_TRUE(pair.master.peer.empty());
}

TEST(LinkSession, DisconnectBeforeAndDuringTheLink) {
    LinkSession cq = station();
    link_session_command(cq, cmd::StartCq{}, 0);
    EXPECT_EQ(events_of<event::Disconnected>(link_disconnect(cq, 0)).at(0).message, "cancelled");

    LinkedPair pair = linked_pair();
    LinkSession& s = pair.master;
    const std::uint8_t seq = s.next_tx_seq;
    const auto first = bursts_of(link_disconnect(s, 300000)).at(0);
    EXPECT_EQ(first.header.kind, kBurstDisconnect);
    EXPECT_EQ(std::get<IdentFrame>(decode_link_frames(first.payload).at(0).second).call, "K1ABC");
    // The disconnect burst does not use up a sequence number.
    EXPECT_EQ(s.next_tx_seq, seq);
    // Keeps the one-minute silence limit from ending the link before the disconnect repeats have
    // run out.
    s.last_heard_ms = 300000;
    // Starts at 1 for the burst sent by link_disconnect itself, so the ticks add two repeats. The
    // loop below ends only when a Disconnected event arrives.
    int bursts = 1;
    std::vector<event::Disconnected> ends;
    for (std::uint64_t t = 300000; ends.empty(); t += 1000) {
        const auto out = link_on_tick(s, t);
        bursts += static_cast<int>(bursts_of(out).size());
        ends = events_of<event::Disconnected>(out);
    }
    EXPECT_EQ(bursts, 3);
    EXPECT_EQ(ends[0].message, "link closed (no confirmation)");
}

TEST(LinkSession, TheMastersTimers) {
    LinkedPair pair = linked_pair(100000);
    LinkSession& s = pair.master;
    // The reply is overdue after more than 9 s: 124000 is exactly 9000 ms later and does nothing,
    // 124001 triggers the repeat.
    s.last_tx_ms = 115000;
    // No reply to the first burst: sent again, the level stays.
    EXPECT_TRUE(link_on_tick(s, 124000).empty());
    EXPECT_EQ(bursts_of(link_on_tick(s, 124001)).size(), 1u);
    EXPECT_EQ(s.tx_level, 1);

    // Once bursts flow, the second timeout in a row lowers the own level.
    s.bursts_started = true;
    s.last_heard_ms = 130000;
    s.tx_level = 3;
    // One timeout is already counted, so the tick at 139001, 9001 ms after the last transmission,
    // is the second in a row and takes the level from 3 to 2.
    s.timeouts = 1;
    s.awaiting_reply = true;
    s.last_tx_ms = 130000;
    link_on_tick(s, 139001);
    EXPECT_EQ(s.tx_level, 2);

    // Silent and idle: a keep-alive after 20 s.
    s.in_flight.clear();
    // With nothing in flight, queued or awaited, the keep-alive is the only reason left to
    // transmit.
    s.priority_queue.clear();
    s.awaiting_reply = false;
    s.last_tx_ms = 140000;
    s.last_heard_ms = 140000;
    s.last_ident_ms = 140000;
    EXPECT_TRUE(link_on_tick(s, 160000).empty());
    EXPECT_EQ(bursts_of(link_on_tick(s, 160001)).at(0).header.kind, kBurstEmpty);

    // Nothing heard for more than a minute.
    const auto out = link_on_tick(s, 200001);
    EXPECT_EQ(events_of<event::Disconnected>(out).at(0).message, "link timed out");
    EXPECT_EQ(s.state, LinkSessionState::Idle);

    // The slave never sends on its own.
    pair.slave.last_tx_ms = 0;
    // Its last transmission is set far in the past, so any send timer would have run out, while
    // the time since it last heard the master is still under a minute.
    EXPECT_TRUE(link_on_tick(pair.slave, 150000).empty());
}

}  // namespace
