// Transmissions end to end over a fake sound card and a fake radio: the order of the reports,
// push-to-talk around the sound, halting at each stage, and the refusals of a request.
#include "tx.hpp"

#include <gtest/gtest.h>

#include "corrected_clock.hpp"
#include "fake_audio.hpp"
#include "fake_rig.hpp"
#include "lockstep_sound_card.hpp"
#include "ptt_guard.hpp"
#include "receive_test_support.hpp"
#include "transmission.hpp"

namespace wyr::transmit {
namespace {

using std::chrono::milliseconds;
using testing::eventually;
using testing::FakeAudio;
using testing::FakeRigState;
using testing::LockstepSoundCard;
using wyr::testing::RecordingEvents;
using wyr::testing::SentEvent;

// Signed, so a swapped order of events shows up as a negative number instead of passing as a small
// distance.
double ms_between(testing::Clock::time_point later, testing::Clock::time_point earlier) {
    return std::chrono::duration<double, std::milli>(later - earlier).count();
}

std::int64_t system_now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Moves the corrected clock so that the next FT8 boundary is `before` away; answers it.
std::int64_t boundary_in(milliseconds before) {
    // Two slots past the current one leaves 15 to 30 s of real time, so the offset set below moves
    // the clock forward. At 31000 ms the slot number is 2 and the boundary 60000; with `before` at
    // 200 the offset is 59800 - 31000 = 28800 ms.
    const std::int64_t boundary = (system_now_us() / 1000 / 15000 + 2) * 15000;
    set_clock_offset_us((boundary - before.count()) * 1000 - system_now_us());
    return boundary;
}

// A carrier in place of a message, so tests can choose how long the sound lasts. Half a second is
// the shortest that the waveform allows.
TxRequest tune(double seconds, std::string ptt = "cat") {
    TxRequest request;
    request.freq_hz = 1000;
    request.level = 50;
    request.tune_s = seconds;
    request.ptt = std::move(ptt);
    return request;
}

// Runs the real Tx and Cat over a fake radio and sound card. Cat refers to `events` and `log`, and
// Tx to `cat` and `audio`; as members are destroyed in reverse order, `tx` has to stay declared
// after what it uses.
class Transmitting : public ::testing::Test {
protected:
    // The offset is set through free functions and outlives the fixture, so a test that left it in
    // place would shift the clock of the next one.
    ~Transmitting() override { clear_clock_offset(); }

    // A failed ASSERT_TRUE here leaves just this helper; the test body goes on without a rig and
    // fails later on its own expectations.
    void connect() {
        CatConfig config;
        config.kind = "rigctld";
        config.poll_s = 30;
        ASSERT_TRUE(cat.connect(config, "/tmp/bridge").ok());
    }
    std::vector<std::string> states() const {
        std::vector<std::string> seen;
        for (const SentEvent& e : events.named({"tx-state"})) seen.push_back(e.payload["state"]);
        return seen;
    }
    // Counts a state other than "waiting" and "tx" as the end, so "done", "halted" and "error" all
    // satisfy it. It looks at the events of the whole test, so after a first transmission has
    // ended it returns at once and can't be used to wait for a second.
    bool wait_for_end(milliseconds limit = milliseconds(20000)) {
        return events.wait_for(
            [](const std::vector<SentEvent>& sent) {
                return std::any_of(sent.begin(), sent.end(), [](const SentEvent& e) {
                    return e.name == "tx-state" && e.payload["state"] != "waiting" &&
                           e.payload["state"] != "tx";
                });
            },
            limit);
    }
    bool wait_for_state(const std::string& state, milliseconds limit = milliseconds(5000)) {
        return events.wait_for(
            [&](const std::vector<SentEvent>& sent) {
                return std::any_of(sent.begin(), sent.end(), [&](const SentEvent& e) {
                    return e.name == "tx-state" && e.payload["state"] == state;
                });
            },
            limit);
    }

    std::shared_ptr<FakeRigState> radio = std::make_shared<FakeRigState>();
    RecordingEvents events;
    CatLog log{[] { return std::int64_t{0}; }};
    FakeAudio audio;
    Cat cat{events, log, testing::fake_rigs(radio)};
    Tx tx{events, cat, audio};
};

TEST_F(Transmitting, KeysBeforeTheSignalAndUnkeysAfterItEnds) {
    connect();
    // 300 ms before a boundary on a clock that moves only as the transmission waits.
    constexpr std::int64_t kBoundary = 1'800'000'000'000;
    LockstepSoundCard card(kBoundary - 300);
    const TxClock clock = card.clock();
    // The radio stamps its key changes with the card's clock. With the real clock the differences
    // below would mix two unrelated time lines.
    radio->now = clock.monotonic;
    // The fixture's `tx` runs on the default clock, so this test builds its own Tx over the
    // lockstep card and clock.
    Tx lockstep{events, cat, card, clock};
    const auto boundary_at = card.origin + milliseconds(300);
    ASSERT_TRUE(lockstep.start(tune(0.5)).ok());
    ASSERT_TRUE(wait_for_end());
    EXPECT_EQ(states(), (std::vector<std::string>{"waiting", "tx", "done"}));
    const auto reports = events.named({"tx-state"});
    for (const SentEvent& e : reports) {
        EXPECT_EQ(e.payload["slot_ms"], kBoundary);
        EXPECT_EQ(e.payload["message"], "");
        EXPECT_EQ(e.payload["freq_hz"], 1000.0);
    }

    const auto ptt = radio->ptt_changes();
    ASSERT_EQ(ptt.size(), 2u);
    ASSERT_TRUE(card.first_sound && card.last_sound);
    // Keyed 200 ms before the signal, which starts 500 ms after the boundary: to the sample, as
    // the clock moves only by the transmission's own waits.
    EXPECT_TRUE(ptt[0].on);
    // No parity is asked, so the plan starts at the boundary with nothing skipped: signal at +500
    // ms, less the 200 ms lead, gives the key at +300 ms.
    EXPECT_NEAR(ms_between(ptt[0].at, boundary_at), 300, 1);
    EXPECT_NEAR(ms_between(*card.first_sound, boundary_at), 500, 1);
    // First to last sound spans the 0.5 s carrier, which shows that neither end was cut off.
    EXPECT_NEAR(ms_between(*card.last_sound, *card.first_sound), 500, 1);
    // Unkeyed once the device's buffer has played out after the signal's end.
    EXPECT_FALSE(ptt[1].on);
    EXPECT_GE(ms_between(ptt[1].at, *card.last_sound), static_cast<double>(kUnkeyAfterGate.count()));
}

// Without CAT keying transmit_message has just the gate step, so "tx" is reported there. There is
// no connect() here: the request must pass without a rig.
TEST_F(Transmitting, WithVoxTxIsReportedWhenTheGateOpensAndNothingIsKeyed) {
    boundary_in(milliseconds(200));
    ASSERT_TRUE(tx.start(tune(0.5, "CAT")).ok()) << "only lower-case cat keys, so no rig is needed";
    ASSERT_TRUE(wait_for_end());
    EXPECT_EQ(states(), (std::vector<std::string>{"waiting", "tx", "done"}));
    EXPECT_TRUE(radio->sent().empty());
}

TEST_F(Transmitting, AHaltWhileWaitingEndsItBeforeAnythingIsKeyed) {
    connect();
    // The key is due 300 ms after the boundary, about 1.8 s from now, which leaves the halt ample
    // time to land in the waiting loop while no key is held.
    boundary_in(milliseconds(1500));
    ASSERT_TRUE(tx.start(tune(0.5)).ok());
    ASSERT_TRUE(wait_for_state("waiting"));
    tx.halt();
    ASSERT_TRUE(wait_for_end());
    EXPECT_EQ(states(), (std::vector<std::string>{"waiting", "halted"}));
    EXPECT_TRUE(radio->sent().empty());
    // The fake card's log is shared with the playing side, so it is read under its mutex.
    std::lock_guard lock(audio.log->mutex);
    EXPECT_FALSE(audio.log->first_sound.has_value());
}

TEST_F(Transmitting, AHaltWhilePlayingFallsSilentThenUnkeys) {
    connect();
    boundary_in(milliseconds(100));
    // Five seconds of carrier, so the signal can't end by itself before the halt arrives.
    ASSERT_TRUE(tx.start(tune(5)).ok());
    ASSERT_TRUE(eventually(
        [&] {
            std::lock_guard lock(audio.log->mutex);
            return audio.log->first_sound.has_value();
        },
        milliseconds(10000)));  // a bound only for a loaded machine; it starts 100 ms in
    tx.halt();
    ASSERT_TRUE(wait_for_end());
    EXPECT_EQ(states(), (std::vector<std::string>{"waiting", "tx", "halted"}));
    const auto ptt = radio->ptt_changes();
    ASSERT_EQ(ptt.size(), 2u);
    std::lock_guard lock(audio.log->mutex);
    // The gate closes first and the key drops at least kUnkeyAfterGate later, so the last sound
    // has to lie before the unkey.
    EXPECT_GT(ptt[1].at, *audio.log->last_sound);
    // Less than 2 s of the 5 s carrier was heard: the halt cut it short.
    EXPECT_LT(std::chrono::duration<double>(*audio.log->last_sound - *audio.log->first_sound).count(), 2.0);
}

TEST_F(Transmitting, ALostOutputEndsTheTransmissionAtOnceInErrorAndUnkeys) {
    connect();
    boundary_in(milliseconds(100));
    ASSERT_TRUE(tx.start(tune(5)).ok());
    ASSERT_TRUE(eventually(
        [&] {
            std::lock_guard lock(audio.log->mutex);
            return audio.log->first_sound.has_value();
        },
        milliseconds(3000)));
    // Taken before the failure is set, so the measured delay includes the time the playing loop
    // takes to notice it.
    const auto lost = testing::Clock::now();
    {
        std::lock_guard lock(audio.log->mutex);
        audio.log->failure = "the device stopped the stream";
    }
    ASSERT_TRUE(wait_for_end());
    EXPECT_EQ(states(), (std::vector<std::string>{"waiting", "tx", "error"}));
    EXPECT_EQ(events.named({"tx-state"}).back().payload["detail"],
              std::string(kOutputLost) + "the device stopped the stream");
    const auto ptt = radio->ptt_changes();
    ASSERT_EQ(ptt.size(), 2u);
    EXPECT_FALSE(ptt[1].on);
    // The loop looks for a failure about every 10 ms and then unkeys without the wait for the
    // buffer to play out, as there is no device left to play it. 200 ms leaves room for
    // scheduling.
    EXPECT_LT(ms_between(ptt[1].at, lost), 200);
}

TEST_F(Transmitting, ANewRequestHaltsTheOneWaitingAndGoesOn) {
    connect();
    boundary_in(milliseconds(800));
    ASSERT_TRUE(tx.start(tune(0.5)).ok());
    ASSERT_TRUE(wait_for_state("waiting"));
    ASSERT_TRUE(tx.start(tune(0.5)).ok());
    // Five states are expected in all: "waiting" and "halted" from the first request, then
    // "waiting", "tx" and "done" from the second. wait_for_end would already be content with the
    // first one's "halted".
    ASSERT_TRUE(eventually([&] { return states().size() >= 5; }, milliseconds(20000)));
    const auto seen = states();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "halted"), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "done"), 1);
    // One pair of key commands for two requests: the first was halted before its key was due.
    EXPECT_EQ(radio->sent(), (std::vector<std::string>{"T 1", "T 0"}));
}

TEST_F(Transmitting, FailuresEndInError) {
    connect();
    boundary_in(milliseconds(200));
    TxRequest missing = tune(0.5);
    missing.output = "  Speakers ";
    // start() accepts the request, because the output device is looked up in the transmission
    // itself; the failure arrives as a report, not as the answer.
    ASSERT_TRUE(tx.start(missing).ok());
    ASSERT_TRUE(wait_for_end());
    auto reports = events.named({"tx-state"});
    // The lookup fails before the slot is planned, so there is no "waiting" report and slot_ms is
    // still 0. The text shows the name trimmed of its blanks.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].payload["state"], "error");
    EXPECT_EQ(reports[0].payload["detail"], "output device 'Speakers' not found");
    EXPECT_EQ(reports[0].payload["slot_ms"], 0);
}

// The key fails before transmit_message holds a guard and before it reports "tx". The "T 0"
// expected below therefore can't come from that guard; it has to come from the keying attempt
// undoing itself.
TEST_F(Transmitting, AFailedKeyIsAnErrorAfterWaiting) {
    connect();
    boundary_in(milliseconds(200));
    radio->ptt_errors = {"rigctld rejected 'T 1' (RPRT -1)"};
    ASSERT_TRUE(tx.start(tune(0.5)).ok());
    ASSERT_TRUE(wait_for_end());
    EXPECT_EQ(states(), (std::vector<std::string>{"waiting", "error"}));
    EXPECT_EQ(events.named({"tx-state"}).back().payload["detail"], "rigctld rejected 'T 1' (RPRT -1)");
    EXPECT_EQ(radio->sent(), (std::vector<std::string>{"T 1", "T 0"})) << "the failed key is undone";
}

TEST_F(Transmitting, AFailedUnkeyIsNeverADoneTransmission) {
    connect();
    boundary_in(milliseconds(200));
    ASSERT_TRUE(tx.start(tune(0.5)).ok());
    // The errors may be queued only once "tx" is out, since an earlier one would hit the key
    // command instead. From there about 700 ms remain before the signal ends: keyed at +300 ms,
    // ended at +1000 ms.
    ASSERT_TRUE(wait_for_state("tx"));
    {
        std::lock_guard lock(radio->mutex);
        radio->ptt_errors = {"no answer", "no answer"};
    }
    ASSERT_TRUE(wait_for_end());
    EXPECT_EQ(states(), (std::vector<std::string>{"waiting", "tx", "error"}));
    // The sound played to its end, yet the report is an error: a failed release replaces the
    // normal result in end_with.
    EXPECT_EQ(events.named({"tx-state"}).back().payload["detail"], kPttReleaseFailed);
    // The background retry gets the radio off the air.
    ASSERT_TRUE(eventually([&] { return radio->ptt_changes().size() == 2; }, milliseconds(3000)));
}

// Refusals are the answer of start() and leave no tx-state report: the final list holds the three
// states of the accepted request alone. The bad request is sent once with nothing running and once
// while another waits, which must go on undisturbed.
TEST_F(Transmitting, RefusedRequestsLeaveTheRunningOneAlone) {
    TxRequest bad;
    bad.message = "THIS IS NOT A MESSAGE AT ALL";
    bad.freq_hz = 1500;
    bad.level = 50;
    const auto refused = tx.start(bad);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().text.starts_with("cannot send 'THIS IS NOT A MESSAGE AT ALL': "))
        << refused.error().text;
    EXPECT_EQ(tx.start(tune(5)).error().text, kCatPttWithoutRig) << "refused even for a tune carrier";

    boundary_in(milliseconds(1500));
    ASSERT_TRUE(tx.start(tune(0.5, "vox")).ok());
    ASSERT_TRUE(wait_for_state("waiting"));
    EXPECT_FALSE(tx.start(bad).ok());
    EXPECT_TRUE(tx.transmitting());
    ASSERT_TRUE(wait_for_end());
    EXPECT_EQ(states(), (std::vector<std::string>{"waiting", "tx", "done"}));
}

// No "halted" report may appear, as there was no transmission for it to belong to.
TEST_F(Transmitting, AHaltWithNothingRunningChangesNothing) {
    tx.halt();
    EXPECT_FALSE(tx.transmitting());
    EXPECT_TRUE(events.events().empty());
}

}  // namespace
}  // namespace wyr::transmit
