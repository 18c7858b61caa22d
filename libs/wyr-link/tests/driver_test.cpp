#include <gtest/gtest.h>

#include "link_session_helpers.hpp"
#include "wyr/link/beacon.hpp"
#include "wyr/link/burst_tx.hpp"
#include "wyr/link/driver.hpp"
#include "wyr/link/exchange.hpp"

using namespace wyr::link;
using namespace wyr::link::fixture;

namespace {

LinkDriver driver_for(const char* call = "K1ABC") {
    return new_link_driver(new_link_session(new_link_config(call, "FN42")), 1500);
}

template <typename T>
std::vector<T> only(const std::vector<LinkEvent>& events) {
    std::vector<T> found;
    for (const auto& e : events) {
        if (const auto* t = std::get_if<T>(&e)) found.push_back(*t);
    }
    return found;
}

TEST(LinkDriver, TheSlotGridStartsAtTheNextBoundary) {
    LinkDriver d = driver_for();
    link_handle_command(d, cmd::StartCq{}, 15000);
    EXPECT_TRUE(only<event::TxAudio>(link_feed_audio(d, std::vector<float>(12), 15000)).empty());
    EXPECT_EQ(d.next_slot_ms, 30000u);

    // A 60 s gap: every boundary in it (30000 to 75000) is handed to the session; CQs go in the
    // even ones, 30000 and 60000, and are sent from now on, in the slot of now.
    const auto events = link_feed_audio(d, std::vector<float>(12), 75000);
    EXPECT_EQ(d.own_tx_slots, (std::vector<std::uint64_t>{5, 5}));
    const auto audio = only<event::TxAudio>(events);
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_TRUE(audio[0].beacon);
    EXPECT_EQ(audio[0].start_ms, 75300u);
    EXPECT_EQ(audio[0].samples.size(), kBeaconSamples);
    EXPECT_EQ(d.next_slot_ms, 90000u);
}

TEST(LinkDriver, TheRingKeeps45SecondsAndTheTimeBaseFollowsLargeJumps) {
    LinkDriver d = driver_for();
    link_feed_audio(d, std::vector<float>(kRingSamples), 1000000);
    link_feed_audio(d, std::vector<float>(1, 0.5f), 1000000);
    EXPECT_EQ(d.ring.size(), kRingSamples);
    EXPECT_EQ(d.ring_base, 1u);
    EXPECT_EQ(d.ring.back(), 0.5f);

    const double t0 = *d.t0_ms;
    const std::uint64_t in_step = static_cast<std::uint64_t>(t0 + static_cast<double>(d.total_samples + 12) / 12.0);
    link_feed_audio(d, std::vector<float>(12), in_step + 300);
    EXPECT_EQ(*d.t0_ms, t0);
    link_feed_audio(d, std::vector<float>(12), in_step + 1 + 301);
    EXPECT_NE(*d.t0_ms, t0);
}

TEST(LinkDriver, SlicesAreClampedToTheRing) {
    LinkDriver d = driver_for();
    std::vector<float> ramp(100);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i);
    link_feed_audio(d, ramp, 1000);
    const struct {
        std::int64_t from, to;
        std::size_t size;
        std::uint64_t first;
    } cases[] = {{-5, 10, 10, 0}, {90, 500, 10, 90}, {50, 50, 0, 50}, {-9, -1, 0, 0}};
    for (const auto& c : cases) {
        const auto [samples, first] = link_slice_window(d, c.from, c.to);
        EXPECT_EQ(samples.size(), c.size) << c.from;
        EXPECT_EQ(first, c.first) << c.from;
        if (!samples.empty()) {
            EXPECT_EQ(samples[0], static_cast<float>(first));
        }
    }
}

TEST(LinkDriver, TransmissionsNeverOverlapAndOpenTheirWindows) {
    LinkedPair pair = linked_pair();
    LinkDriver d = new_link_driver(pair.slave, 1500);
    std::vector<LinkEvent> events;
    BurstOut burst;
    burst.header.session_id = d.session.session_id;
    burst.header.pair_check = d.session.pair_check;
    burst.header.kind = kBurstEmpty;
    const BeaconMsg answer = *d.session.pending_beacon;
    link_apply_outputs(d, {answer, burst}, 19700, std::nullopt, std::nullopt, events);
    const auto audio = only<event::TxAudio>(events);
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_EQ(audio[0].start_ms, 20000u);
    EXPECT_EQ(audio[1].start_ms, 29700u);  // 100 ms after the beacon's end at 29600
    EXPECT_EQ(d.own_tx_end_ms, 29700u + 11200 / 12);
    EXPECT_EQ(d.session.last_tx_ms, d.own_tx_end_ms);

    // The Answer alone: bursts are looked for from 1.5 s after its end for 45 s.
    LinkDriver a = new_link_driver(pair.slave, 1500);
    events.clear();
    link_apply_outputs(a, {answer}, 19700, std::nullopt, std::nullopt, events);
    EXPECT_EQ(a.window.state, BurstWindowState::Loose);
    EXPECT_EQ(a.window.open_ms, 31100u);
    EXPECT_EQ(a.window.close_ms, 74600u);

    // After the first burst of the peer, a burst opens a Tight window where the reply starts,
    // 2 s after its end; so does a disconnect burst, to hear the confirmation.
    a.session.bursts_started = true;
    for (const std::uint8_t kind : {kBurstEmpty, kBurstDisconnect}) {
        burst.header.kind = kind;
        if (kind == kBurstDisconnect) a.session.state = LinkSessionState::Disconnecting;
        link_apply_outputs(a, {burst}, 40000, std::nullopt, 30000, events);
        EXPECT_EQ(a.window.state, BurstWindowState::Tight);
        EXPECT_EQ(a.window.span, 4800u);
        EXPECT_EQ(a.window.search_from_ms, a.own_tx_end_ms + 2000);
        EXPECT_EQ(a.window.open_ms, a.own_tx_end_ms + 2500);  // the shortest reply, if early, is whole
        EXPECT_EQ(a.window.close_ms, a.own_tx_end_ms + 11000);
    }
}

// A reply starts 2 s after the end of the burst it answers, however late that burst was found,
// and never sooner than 300 ms from now.
TEST(LinkDriver, RepliesStartTwoSecondsAfterWhatTheyAnswer) {
    const struct {
        std::uint64_t now, rx_end, start;
    } cases[] = {{50100, 50000, 52000}, {52400, 50000, 52700}};
    for (const auto& c : cases) {
        LinkDriver d = new_link_driver(linked_pair().slave, 1500);
        d.session.bursts_started = true;
        std::vector<LinkEvent> events;
        link_apply_outputs(d, link_build_burst(d.session, c.now), c.now, c.rx_end, std::nullopt, events);
        const auto audio = only<event::TxAudio>(events);
        ASSERT_EQ(audio.size(), 1u);
        EXPECT_EQ(audio[0].start_ms, c.start) << c.now;
    }
}

TEST(LinkDriver, TheOwnSlotListKeepsEight) {
    LinkDriver d = driver_for();
    std::vector<LinkEvent> events;
    const BeaconMsg cq{BeaconType::Cq, 0, 5, 0, "K1ABC", "FN42"};
    for (std::uint64_t slot = 0; slot < 10; ++slot) {
        link_apply_outputs(d, {cq}, slot * kSlotMs, std::nullopt, slot * kSlotMs, events);
    }
    EXPECT_EQ(d.own_tx_slots, (std::vector<std::uint64_t>{2, 3, 4, 5, 6, 7, 8, 9}));
    // A beacon that does not pack is skipped without a trace.
    const std::uint64_t end = d.own_tx_end_ms;
    link_apply_outputs(d, {BeaconMsg{BeaconType::Cq, 0, 5, 0, "NOT A CALL!", "FN42"}}, 200000, std::nullopt,
                       std::nullopt, events);
    EXPECT_EQ(d.own_tx_end_ms, end);
}

TEST(LinkDriver, AbortStopsTransmittingFirst) {
    LinkDriver idle = driver_for();
    const auto events = link_handle_command(idle, cmd::Abort{}, 1000);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<event::StopTx>(events[0]));

    LinkDriver busy = new_link_driver(linked_pair().master, 1500);
    busy.own_tx_end_ms = 99999;
    const auto out = link_handle_command(busy, cmd::Abort{}, 1000);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<event::StopTx>(out[0]));
    EXPECT_EQ(std::get<event::Disconnected>(out[1]).message, "aborted");
    EXPECT_FALSE(link_transmitting(busy, 1000));

    const auto refused = link_handle_command(idle, cmd::Call{" "}, 1000);
    EXPECT_EQ(std::get<event::ConnectFailed>(refused.at(0)).message, "cannot call now");
}

// A CQ heard in slot 1 (15000-30000 ms) is decoded once 1.5 s after the slot, not before,
// and never in a slot this station sent in.
TEST(LinkDriver, BeaconsAreDecodedAfterTheirSlot) {
    const auto cq = *modulate_beacon({BeaconType::Cq, 0, 5, 0, "W9XYZ", "EN37"}, 1500);
    std::vector<float> audio(12 * 31500, 0.0f);
    for (std::size_t i = 0; i < cq.size(); ++i) audio[12 * 15500 + i] = 0.3f * cq[i];
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] += 0.002f * static_cast<float>((i * 7919) % 13) - 0.012f;

    const struct {
        std::uint64_t now;
        bool own_slot;
        std::size_t heard;
    } cases[] = {{29999, false, 0}, {31500, false, 1}, {31500, true, 0}};
    for (const auto& c : cases) {
        LinkDriver d = driver_for();
        if (c.own_slot) d.own_tx_slots = {1};
        const std::size_t n = static_cast<std::size_t>(12 * c.now);
        const auto events = link_feed_audio(d, std::span(audio).first(n), c.now);
        const auto heard = only<event::Heard>(events);
        ASSERT_EQ(heard.size(), c.heard) << c.now;
        if (c.heard > 0) {
            EXPECT_EQ(heard[0].call, "W9XYZ");
            EXPECT_FALSE(d.session.heard.at("W9XYZ").even);
        }
    }
}

}  // namespace

// A Loose search that catches a burst still arriving follows it and takes it as soon as it is
// whole, not at the next Loose search 2.5 s later; the reply starts 2 s after its end.
TEST(LinkDriver, ABurstSeenArrivingIsTakenWhenWhole) {
    LinkedPair pair = linked_pair();
    BurstOut first = bursts_of(pair.first_burst).at(0);
    const auto burst = std::get<std::vector<float>>(modulate_burst(first.header, first.payload));
    // 4 s in; the Loose searches run at 0.1 s (too little audio), 2.6 s, 5.1 s and 7.6 s.
    constexpr std::size_t kAt = 48000;
    ASSERT_GT(kAt + burst.size(), 12u * 5100) << "the burst must still be arriving at 5.1 s";
    ASSERT_LT(kAt + burst.size(), 12u * 7100) << "and end well before 7.6 s";
    std::vector<float> audio(kAt + burst.size() + 60000);
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = 0.01f * static_cast<float>((i * 7919) % 13) - 0.06f;
    for (std::size_t i = 0; i < burst.size(); ++i) audio[kAt + i] += burst[i];

    LinkDriver d = new_link_driver(pair.slave, 1500);
    // Between two slot boundaries, so that no Answer is repeated, and well within the link's
    // time-out from the Call heard at 100000.
    constexpr std::uint64_t kT0 = 120100;
    const std::uint64_t end_ms = kT0 + (kAt + burst.size()) / 12;
    std::optional<std::uint64_t> taken_ms, reply_ms;
    for (std::size_t fed = 0; fed + 1200 <= audio.size() && !reply_ms; fed += 1200) {
        const std::uint64_t now = kT0 + (fed + 1200) / 12;
        const auto events = link_feed_audio(d, std::span(audio).subspan(fed, 1200), now);
        if (!only<event::Quality>(events).empty()) taken_ms = now;
        if (const auto audio_out = only<event::TxAudio>(events); !audio_out.empty()) reply_ms = audio_out[0].start_ms;
    }
    ASSERT_TRUE(taken_ms && reply_ms);
    EXPECT_LE(*taken_ms, end_ms + 400);
    EXPECT_NEAR(static_cast<double>(*reply_ms), static_cast<double>(end_ms + 2000), 1.0);
}
