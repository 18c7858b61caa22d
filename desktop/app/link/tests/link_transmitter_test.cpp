// The link's transmitter over the transmit tests' sound cards and radio: the waveform at the
// device's rate and level, the length limit, push-to-talk's lead and its release, transmissions
// back to back under one key, and stops at each stage.
#include "link_transmitter.hpp"

#include <gtest/gtest.h>

#include <future>

#include "corrected_clock.hpp"
#include "fake_audio.hpp"
#include "fake_rig.hpp"
#include "lockstep_sound_card.hpp"
#include "receive_test_support.hpp"

namespace wyr::link_app {
namespace {

using std::chrono::milliseconds;
using transmit::testing::Clock;
using transmit::testing::FakeRigState;
using transmit::testing::LockstepSoundCard;
using wyr::testing::RecordingEvents;

// Hands sample buffers with a start time to LinkTransmitter and compares when the radio was keyed
// with when the sound card got its first and last sample. Most tests use LockstepSoundCard, whose
// clock also stamps the radio's changes, so the times can be checked to the millisecond, with this
// constant as the start from which send times are counted. A test queues its transmissions, waits
// for their final "link-tx" events, lets the transmitter go out of scope and only then reads the
// radio and the card. The last two tests run on FakeAudio and the system clock instead.
constexpr std::int64_t kNowMs = 1'800'000'000'000;

// Waits until `n` transmissions have sent their final "link-tx".
void wait_for_finals(RecordingEvents& seen, std::size_t n) {
    // Any state other than "tx" counts as final, so refusals and completed transmissions both do.
    // If the limit passes, the assertion leaves only this helper and the caller carries on.
    ASSERT_TRUE(seen.wait_for(
        [n](const std::vector<wyr::testing::SentEvent>& sent) {
            return static_cast<std::size_t>(std::count_if(sent.begin(), sent.end(), [](const auto& e) {
                       return e.name == "link-tx" && e.payload["state"] != "tx";
                   })) >= n;
        },
        milliseconds(10000)));
}

// The result is signed: it is negative when the first argument is in fact the earlier one, so a
// wrong order fails the lower bounds.
double ms_between(Clock::time_point later, Clock::time_point earlier) {
    return std::chrono::duration<double, std::milli>(later - earlier).count();
}

TEST(LinkTxSamples, MeetsTheDevicesRateByInterpolation) {
    // The input is at 12 kHz, so 48 kHz asks for four outputs per sample. From 0.0 to 0.4 they
    // rise by 0.1; after the last input there is nothing to interpolate towards, so 0.8 is
    // repeated three times and the length stays 3 x 4 = 12.
    const std::vector<float> ramp = {0.0f, 0.4f, 0.8f};
    const std::vector<float> at48k = link_tx_samples(ramp, 48000, 100);
    ASSERT_EQ(at48k.size(), 12u);
    const std::vector<float> expected = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f,
                                         0.6f, 0.7f, 0.8f, 0.8f, 0.8f, 0.8f};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(at48k[i], expected[i], 1e-6) << i;

    // One second of input, so the output length must equal the device's rate. 44100 is the harder
    // case, because 3.675 outputs per input is not a whole number.
    const std::vector<float> second(12000, 0.5f);
    EXPECT_EQ(link_tx_samples(second, 48000, 100).size(), 48000u);
    EXPECT_EQ(link_tx_samples(second, 44100, 100).size(), 44100u);
    EXPECT_TRUE(link_tx_samples({}, 48000, 100).empty());
}

TEST(LinkTxSamples, ScalesByTheLevelAndLimits) {
    // The level is a percentage held between 0 and 100: 70 turns 0.5 into 0.35, 150 acts as 100
    // and -5 as 0. Samples outside the range of -1 to 1 are clipped to it.
    const struct {
        double level;
        float in;
        float out;
    } cases[] = {
        {70, 0.5f, 0.35f}, {150, 0.5f, 0.5f}, {-5, 0.5f, 0.0f}, {100, 1.7f, 1.0f}, {100, -3.0f, -1.0f}};
    for (const auto& c : cases) {
        // The device rate equals the input rate in this test, so the level and the limit are the
        // only things that change a sample.
        const std::vector<float> in(4, c.in);
        for (const float v : link_tx_samples(in, 12000, c.level))
            EXPECT_NEAR(v, c.out, 1e-6) << c.level << " " << c.in;
    }
}

class LinkTransmitting : public ::testing::Test {
protected:
    LinkTransmitting() {
        transmit::CatConfig config;
        config.kind = "rigctld";
        config.poll_s = 30;
        // EXPECT and not ASSERT, because a fatal assertion returns from its function in a way a
        // constructor doesn't allow.
        EXPECT_TRUE(cat.connect(config, "/tmp/bridge").ok());
    }

    // Joins a state with its detail, as in "error: nothing to send"; an absent or empty detail
    // adds nothing.
    std::vector<std::string> tx_states() const {
        std::vector<std::string> seen;
        for (const auto& e : events.named({"link-tx"})) {
            seen.push_back(e.payload["state"].get<std::string>());
            if (e.payload.contains("detail") && !e.payload["detail"].get<std::string>().empty())
                seen.back() += ": " + e.payload["detail"].get<std::string>();
        }
        return seen;
    }
    std::vector<bool> keying() const {
        std::vector<bool> seen;
        for (const auto& change : radio->ptt_changes()) seen.push_back(change.on);
        return seen;
    }

    std::shared_ptr<FakeRigState> radio = std::make_shared<FakeRigState>();
    RecordingEvents events;
    transmit::CatLog log{[] { return std::int64_t{0}; }};
    transmit::Cat cat{events, log, transmit::testing::fake_rigs(radio)};
};

TEST_F(LinkTransmitting, KeysALeadOfAtMostHalfASecondAhead) {
    // The lead is the smaller of the delay and 500 ms. With the sound due at 1000 ms, the radio is
    // keyed at 750, 500 and 1000 ms.
    const struct {
        std::uint64_t delay_ms;
        double lead_ms;
    } cases[] = {{250, 250}, {2000, 500}, {0, 0}};
    for (const auto& c : cases) {
        // The radio is shared by all rounds of the loop, so the changes of the round before must
        // go or the count of two below would be wrong.
        radio->ptt.clear();
        LockstepSoundCard card(kNowMs);
        const transmit::TxClock clock = card.clock();
        // The radio must take its time from the card's clock, or its stamps could not be compared
        // with those of the sound.
        radio->now = clock.monotonic;
        RecordingEvents seen;
        {
            LinkTransmitter tx(LinkEvents(seen, 1), &cat, card, clock,
                               {std::nullopt, 100, "cat", c.delay_ms});
            // 1200 samples at 12 kHz last 100 ms, which is the distance checked between the first
            // and the last sound.
            tx.send(std::vector<float>(1200, 0.5f), kNowMs + 1000);
            wait_for_finals(seen, 1);
        }
        const auto ptt = radio->ptt_changes();
        // Fatal, because both entries are indexed below.
        ASSERT_EQ(ptt.size(), 2u) << c.delay_ms;
        ASSERT_TRUE(card.first_sound && card.last_sound);
        EXPECT_NEAR(ms_between(*card.first_sound, card.origin), 1000, 1) << c.delay_ms;
        EXPECT_NEAR(ms_between(*card.first_sound, ptt[0].at), c.lead_ms, 1) << c.delay_ms;
        EXPECT_NEAR(ms_between(*card.last_sound, *card.first_sound), 100, 1);
        // The tail: the unkey follows the last sample by 40 ms and the play loop's 10 ms step.
        EXPECT_GE(ms_between(ptt[1].at, *card.last_sound), 40);
        EXPECT_LE(ms_between(ptt[1].at, *card.last_sound), 60);
    }
}

TEST_F(LinkTransmitting, FeedsTheDeviceItsLatencyEarlyAndUnkeysOnceItHasPlayedOut) {
    // Longer than the lead: the device takes the sound before the radio is keyed.
    LockstepSoundCard card(kNowMs);
    card.latency = milliseconds(300);
    const transmit::TxClock clock = card.clock();
    radio->now = clock.monotonic;
    RecordingEvents seen;
    {
        LinkTransmitter tx(LinkEvents(seen, 1), &cat, card, clock, {std::nullopt, 100, "cat", 250});
        tx.send(std::vector<float>(1200, 0.5f), kNowMs + 1000);
        wait_for_finals(seen, 1);
    }
    const auto ptt = radio->ptt_changes();
    ASSERT_EQ(ptt.size(), 2u);
    // The card gets its first sample 300 ms early, at 1000 - 300 = 700, while the key follows at
    // 1000 - 250 = 750. That is still ahead of the moment the sound leaves the device.
    EXPECT_NEAR(ms_between(*card.first_sound, card.origin), 700, 1);
    EXPECT_NEAR(ms_between(ptt[0].at, card.origin), 750, 1);
    // Held until the last sample has left the device.
    EXPECT_GE(ms_between(ptt[1].at, *card.last_sound), 300);
    // The bound is the 300 ms of latency plus the 60 ms allowed to a device without any.
    EXPECT_LE(ms_between(ptt[1].at, *card.last_sound), 360);
}

TEST_F(LinkTransmitting, ALateStartKeysAtOnceAndPlaysWithoutLead) {
    LockstepSoundCard card(kNowMs);
    const transmit::TxClock clock = card.clock();
    radio->now = clock.monotonic;
    {
        LinkTransmitter tx(LinkEvents(events, 1), &cat, card, clock, {std::nullopt, 100, "cat", 250});
        // The start lies three seconds in the past, so the 250 ms delay is dropped: the sound
        // begins at once and not after a lead.
        tx.send(std::vector<float>(1200, 0.5f), kNowMs - 3000);
        wait_for_finals(events, 1);
    }
    const auto ptt = radio->ptt_changes();
    ASSERT_EQ(ptt.size(), 2u);
    // An exact comparison works because the lock-step clock has not advanced before the radio is
    // keyed.
    EXPECT_EQ(ptt[0].at, card.origin);
    EXPECT_NEAR(ms_between(*card.first_sound, card.origin), 0, 1);
}

TEST_F(LinkTransmitting, RefusesWhatItCannotSend) {
    // The length limit is exact to one sample: 192011, a little over 16 s at 12 kHz, still plays,
    // and one more is refused. Only the exact text "cat" keys the radio; "vox" and "CAT" play
    // without it.
    const struct {
        std::size_t samples;
        std::string ptt;
        bool rig;
        std::vector<std::string> states;
        std::vector<bool> keying;
    } cases[] = {
        {0, "cat", true, {"error: nothing to send"}, {}},
        {192012, "cat", true, {"error: transmission too long, not sent"}, {}},
        {192011, "cat", true, {"tx", "done"}, {true, false}},
        {1200, "vox", true, {"tx", "done"}, {}},
        {1200, "CAT", true, {"tx", "done"}, {}},
        {1200, "cat", false, {"error: the rig is not connected (Settings > Radio & PTT)"}, {}},
    };
    for (const auto& c : cases) {
        RecordingEvents seen;
        radio->ptt.clear();
        // Nothing connects the rig again, so the case without a rig has to stay last in the table.
        if (!c.rig) cat.disconnect();
        LockstepSoundCard card(kNowMs);
        {
            LinkTransmitter tx(LinkEvents(seen, 4), &cat, card, card.clock(),
                               {std::nullopt, 100, c.ptt, 250});
            tx.send(std::vector<float>(c.samples, 0.25f), kNowMs + 600);
            wait_for_finals(seen, 1);
        }
        std::vector<std::string> states;
        for (const auto& e : seen.named({"link-tx"})) {
            // The number given to LinkEvents must appear in each event, those for refused
            // transmissions included.
            EXPECT_EQ(e.payload["run"], 4);
            states.push_back(e.payload["state"].get<std::string>());
            if (e.payload.value("detail", "") != "")
                states.back() += ": " + e.payload["detail"].get<std::string>();
        }
        EXPECT_EQ(states, c.states) << c.samples << " " << c.ptt;
        std::vector<bool> keyed;
        for (const auto& change : radio->ptt_changes()) keyed.push_back(change.on);
        EXPECT_EQ(keyed, c.keying) << c.samples << " " << c.ptt;
        // A refused transmission must not put a single sample into the card, and one that ends in
        // "done" must have sounded.
        EXPECT_EQ(card.first_sound.has_value(), c.states.back() == "done") << c.samples << " " << c.ptt;
    }
}

TEST_F(LinkTransmitting, BackToBackTransmissionsShareOneKey) {
    // The second starts 100 ms after the first ends: inside its own 250 ms lead.
    const struct {
        std::uint64_t gap_ms;
        std::vector<bool> keying;
    } cases[] = {{100, {true, false}}, {2000, {true, false, true, false}}};
    // 6000 samples last 500 ms, so the first transmission ends at 1500. With a gap of 100 the
    // second starts at 1600 and its lead would begin at 1350, while the first still plays, so the
    // key stays down. With a gap of 2000 the lead begins at 3250, long after the release.
    for (const auto& c : cases) {
        radio->ptt.clear();
        LockstepSoundCard card(kNowMs);
        transmit::TxClock clock = card.clock();
        radio->now = clock.monotonic;
        // The lock-step clock stands still until both are queued: a loaded machine could
        // otherwise play the whole first transmission before the second is sent.
        std::promise<void> queued;
        // Shared because the lambda below is stored in the clock and must be copyable, which a
        // plain std::future is not.
        const std::shared_future<void> both_queued = queued.get_future().share();
        // The capture takes the original sleep before it is replaced. Once the promise is set, the
        // wait returns at once and sleeping works as before.
        clock.sleep = [sleep = clock.sleep, both_queued](Clock::duration wait) {
            both_queued.wait();
            sleep(wait);
        };
        RecordingEvents seen;
        {
            LinkTransmitter tx(LinkEvents(seen, 1), &cat, card, clock, {std::nullopt, 100, "cat", 250});
            tx.send(std::vector<float>(6000, 0.5f), kNowMs + 1000);
            tx.send(std::vector<float>(6000, 0.5f), kNowMs + 1500 + c.gap_ms);
            // Has to follow both sends. Until then, the transmitter can't get past its first
            // sleep, so no final event could arrive.
            queued.set_value();
            wait_for_finals(seen, 2);
        }
        EXPECT_EQ(keying(), c.keying) << c.gap_ms;
        std::vector<std::string> states;
        for (const auto& e : seen.named({"link-tx"})) states.push_back(e.payload["state"].get<std::string>());
        EXPECT_EQ(states, (std::vector<std::string>{"tx", "done", "tx", "done"})) << c.gap_ms;
        // Both played whole, the second at its own start.
        EXPECT_NEAR(ms_between(*card.last_sound, card.origin), 2000 + c.gap_ms, 1) << c.gap_ms;
    }
}

TEST_F(LinkTransmitting, AStopEndsPlayingAndUnkeysBeforeFinishReturns) {
    transmit::testing::FakeAudio audio;
    // The name carries spaces at both ends and must still find the fake device.
    LinkTransmitter tx(LinkEvents(events, 1), &cat, audio, transmit::system_tx_clock(),
                       {std::string("  ") + transmit::testing::FakeAudio::kName + " ", 100, "cat", 250});
    const auto now_ms = static_cast<std::uint64_t>(corrected_now_ms());
    // Ten seconds of sound, with the second transmission due as the first ends. Left alone they
    // would take about 11 s, so finishing in under one second can only come from the stop.
    tx.send(std::vector<float>(120000, 0.5f), now_ms);
    tx.send(std::vector<float>(12000, 0.5f), now_ms + 10000);
    // Waits for the first sample so that the stop lands in the middle of playing and not before
    // it.
    ASSERT_TRUE(transmit::testing::eventually(
        [&] {
            std::lock_guard lock(audio.log->mutex);
            return audio.log->first_sound.has_value();
        },
        milliseconds(5000)));
    const Clock::time_point stopped = Clock::now();
    tx.stop_all();
    tx.finish();
    EXPECT_LT(ms_between(Clock::now(), stopped), 1000);
    // Read while the transmitter still exists, so the release must have happened by the time
    // finish() returned and can't be left to the destructor.
    EXPECT_EQ(keying(), (std::vector<bool>{true, false}));
    // The one on the air and the one waiting each end with "done".
    EXPECT_EQ(tx_states(), (std::vector<std::string>{"tx", "done", "done"}));
}

TEST_F(LinkTransmitting, NamesAMissingOutputTrimmed) {
    transmit::testing::FakeAudio audio;
    {
        LinkTransmitter tx(LinkEvents(events, 1), &cat, audio, transmit::system_tx_clock(),
                           {std::string(" Desk Speakers "), 100, "cat", 250});
        // A start time of 0 is long past, so the attempt is made at once and the test has no slot
        // to wait for.
        tx.send(std::vector<float>(1200, 0.5f), 0);
        wait_for_finals(events, 1);
    }
    EXPECT_EQ(tx_states(), (std::vector<std::string>{"error: output device 'Desk Speakers' not found"}));
    // The output is looked up before the radio is keyed, so a missing device never puts a silent
    // carrier on the air.
    EXPECT_TRUE(keying().empty());
}

}  // namespace
}  // namespace wyr::link_app
