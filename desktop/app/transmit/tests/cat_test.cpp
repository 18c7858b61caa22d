// The rig connection over a fake radio: the connect sequence and its log, polling, the commands,
// push-to-talk ownership and its priority over a slow poll.
#include "cat.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "fake_rig.hpp"
#include "ptt_guard.hpp"
#include "receive_test_support.hpp"

namespace wyr::transmit {
namespace {

using std::chrono::milliseconds;
using testing::eventually;
using testing::FakeRigState;
using wyr::testing::RecordingEvents;
using wyr::testing::SentEvent;

// What the connection shows with no radio, and also what connecting answers when its first read
// fails.
const RigStatus kDefault{};

// Tests that wait for polls pass 0.15 s, so that several passes fit into their time limits.
CatConfig config_of(std::string kind, double poll_s = 2.0) {
    CatConfig config;
    config.kind = std::move(kind);
    config.poll_s = poll_s;
    return config;
}

// The log's lines without their time stamps.
std::vector<std::string> lines_of(const CatLog& log) {
    std::vector<std::string> lines;
    const std::string text = log.snapshot();
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        // The stamp takes 12 characters and the blanks 2, so "00:00:00.000  disconnect" is cut at
        // 14 and leaves 10 characters. Each row must start with a stamp: a logged text with a line
        // break of its own would be cut wrongly here.
        lines.push_back(text.substr(begin + 14, end - begin - 14));
        begin = end + 1;
    }
    return lines;
}

// Turns each sent payload back into a whole status, in sending order, so a test can compare all
// the fields at once. The keys are listed in the order of the RigStatus members, which the braces
// rely on.
std::vector<RigStatus> statuses(const RecordingEvents& events) {
    std::vector<RigStatus> seen;
    for (const SentEvent& event : events.named({"rig-status"})) {
        const auto& p = event.payload;
        seen.push_back(
            {p["connected"], p["online"], p["freq_hz"], p["mode"], p["tx"], p["name"], p["detail"]});
    }
    return seen;
}

// The test and the back end share `radio`, so a test can change the radio's answers while a
// connection is open. `cat` is declared last and so destroyed first, while the events and the log
// it was given still exist.
class CatOverFakeRig : public ::testing::Test {
protected:
    std::shared_ptr<FakeRigState> radio = std::make_shared<FakeRigState>();
    RecordingEvents events;
    CatLog log{[] { return std::int64_t{0}; }};
    std::unique_ptr<Cat> cat = std::make_unique<Cat>(events, log, testing::fake_rigs(radio));

    // `count` is the total since the fixture was made, not the number still to come, so it
    // includes the event of the disconnect that starts a connect.
    bool wait_for_status_events(std::size_t count, milliseconds limit = milliseconds(5000)) {
        return events.wait_for(
            [&](const std::vector<SentEvent>& sent) {
                return static_cast<std::size_t>(
                           std::count_if(sent.begin(), sent.end(),
                                         [](const SentEvent& e) { return e.name == "rig-status"; })) >= count;
            },
            limit);
    }
};

TEST(CatWithoutBackEnds, AnUnknownKindDisconnectsLogsTheAttemptAndFails) {
    RecordingEvents events;
    CatLog log{[] { return std::int64_t{0}; }};
    Cat cat(events, log);
    const auto connected = cat.connect(config_of("Flex"), "/tmp/bridge");
    ASSERT_FALSE(connected.ok());
    EXPECT_EQ(connected.error().text, "unknown CAT type 'Flex'");
    const auto lines = lines_of(log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "disconnect");
    EXPECT_TRUE(lines[1].starts_with("connect: kind=Flex flex_host= ")) << lines[1];
    // The disconnect comes before the kind is looked at, so even a refused attempt sends one
    // default status.
    EXPECT_EQ(statuses(events), std::vector<RigStatus>{kDefault});
    EXPECT_FALSE(cat.is_connected());
}

TEST(CatWithoutBackEnds, EveryCommandSaysTheRigIsNotConnected) {
    RecordingEvents events;
    CatLog log{[] { return std::int64_t{0}; }};
    Cat cat(events, log);
    // The braces run all four commands from left to right before the loop body starts, which fixes
    // the order of the log lines checked below.
    for (const Result<>& refused : {cat.set_freq(14074000), cat.set_mode_digital(),
                                    cat.key_ptt(cat.new_ptt_owner()), cat.unkey_now()}) {
        EXPECT_EQ(refused.error().text, kRigNotConnected);
        EXPECT_EQ(refused.error().code, ErrorCode::offline);
    }
    EXPECT_EQ(cat.status_snapshot(), kDefault);
    const std::string not_connected = std::string("ERROR ") + kRigNotConnected;
    EXPECT_EQ(lines_of(log), (std::vector<std::string>{
                                 "program sent: set frequency 14074000 Hz -> " + not_connected,
                                 "program sent: set digital mode -> " + not_connected,
                                 "program sent: PTT on -> " + not_connected,
                                 "program sent: PTT off -> " + not_connected,
                             }));
    EXPECT_TRUE(cat.diagnostics_text().ends_with("\n\nRadio state now: not connected"));
}

TEST_F(CatOverFakeRig, ConnectingAnswersTheFirstStatusAndPollingReportsASteadyRadioOnce) {
    const auto connected = cat->connect(config_of("rigctld", 0.15), "/tmp/bridge");
    ASSERT_TRUE(connected.ok()) << connected.error().text;
    EXPECT_EQ(connected.value(), radio->status);
    EXPECT_EQ(cat->status_snapshot(), radio->status);
    // One event for the disconnect that starts every attempt, then one per pass.
    ASSERT_TRUE(wait_for_status_events(5));
    const auto seen = statuses(events);
    EXPECT_EQ(seen[0], kDefault);
    // Five events are the default and at least four passes. An unchanged status is still sent as
    // an event on each pass; only the log leaves out the repeats.
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i], radio->status);
    const auto lines = lines_of(log);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[2], "connected: fake rig online=true freq=14074000 Hz mode=PKTUSB tx=false ");
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "rig reports: online=true freq=14074000 Hz mode=PKTUSB tx=false "),
              1);

    // A change is logged once; a detail that changes alone is not.
    RigStatus moved = radio->status;
    moved.freq_hz = 7074000;
    moved.detail = "moved";
    radio->set_status(moved);
    // A pass may end between the snapshot of `seen` and the change, so one more event would not
    // prove that the new status was read; three leave room for that. The later wait for six counts
    // from the same snapshot.
    ASSERT_TRUE(wait_for_status_events(seen.size() + 3));
    moved.detail = "still moved";
    radio->set_status(moved);
    ASSERT_TRUE(wait_for_status_events(seen.size() + 6));
    const auto later = lines_of(log);
    // One line for the steady radio and one for the move to 7074000 Hz; the second change touches
    // only the detail and adds none.
    EXPECT_EQ(std::count_if(later.begin(), later.end(),
                            [](const std::string& l) { return l.starts_with("rig reports"); }),
              2);
}

TEST_F(CatOverFakeRig, AFailedFirstReadConnectsWithTheDefaultStatusAndPollsReportTheError) {
    // Set before connecting, so that the connection's own read fails as well as each poll.
    radio->read_error = "no answer from the radio";
    const auto connected = cat->connect(config_of("rigctld", 0.15), "/tmp/bridge");
    ASSERT_TRUE(connected.ok());
    EXPECT_EQ(connected.value(), kDefault);
    EXPECT_EQ(lines_of(log)[2], "connected:  online=false freq=0 Hz mode= tx=false ");
    ASSERT_TRUE(wait_for_status_events(2));
    // A failed poll still shows connected, but not online, with the error as its detail and the
    // other fields empty; the status answered by connecting carries no error.
    const RigStatus failed{true, false, 0, "", false, "", "no answer from the radio"};
    EXPECT_EQ(statuses(events)[1], failed);
}

TEST_F(CatOverFakeRig, AfterADisconnectTheLastStatusSentIsTheDefault) {
    ASSERT_TRUE(cat->connect(config_of("rigctld", 0.15), "/tmp/bridge").ok());
    ASSERT_TRUE(wait_for_status_events(3));
    cat->disconnect();
    const std::size_t at_disconnect = statuses(events).size();
    // More than two poll intervals of 150 ms, so a poll thread that was still running would have
    // added an event by now.
    std::this_thread::sleep_for(milliseconds(400));
    const auto seen = statuses(events);
    EXPECT_EQ(seen.size(), at_disconnect) << "no pass after the disconnect";
    EXPECT_EQ(seen.back(), kDefault);
    EXPECT_EQ(cat->status_snapshot(), kDefault);
    EXPECT_FALSE(cat->is_connected());
}

TEST_F(CatOverFakeRig, CommandsReachTheRadioAndAreLoggedWithTheirResult) {
    ASSERT_TRUE(cat->connect(config_of("kenwood"), "/tmp/bridge").ok());
    EXPECT_TRUE(cat->set_freq(14074000).ok());
    EXPECT_TRUE(cat->set_mode_digital().ok());
    // 4294967296 is 2^32: cut to 32 bits, this value would become 14074000, a frequency the radio
    // takes. Kept whole, it is above the fake rig's limit of 60000000 Hz and is refused before it
    // is recorded as sent, while the log shows the full 4309041296.
    const auto wrapped = cat->set_freq(4294967296ull + 14074000);
    ASSERT_FALSE(wrapped.ok());
    EXPECT_EQ(radio->sent(), (std::vector<std::string>{"F 14074000", "M digital"}));
    const auto lines = lines_of(log);
    EXPECT_EQ(lines[lines.size() - 3], "program sent: set frequency 14074000 Hz -> ok");
    EXPECT_EQ(lines[lines.size() - 2], "program sent: set digital mode -> ok");
    EXPECT_EQ(lines.back(), "program sent: set frequency 4309041296 Hz -> ERROR " + wrapped.error().text);
}

TEST_F(CatOverFakeRig, OnlyTheOwnerOfTheKeyReleasesIt) {
    ASSERT_TRUE(cat->connect(config_of("rigctld"), "/tmp/bridge").ok());
    const PttOwner older = cat->new_ptt_owner();
    const PttOwner newer = cat->new_ptt_owner();
    ASSERT_TRUE(cat->key_ptt(older).ok());
    // Keying again moves the ownership to the newer owner without an unkey in between.
    ASSERT_TRUE(cat->key_ptt(newer).ok());
    EXPECT_TRUE(cat->release_ptt(older).ok());
    EXPECT_EQ(radio->sent(), (std::vector<std::string>{"T 1", "T 1"})) << "the older unkey sends nothing";
    EXPECT_TRUE(cat->release_ptt(newer).ok());
    // The first release gave up the key, so this one succeeds without sending a second "T 0".
    EXPECT_TRUE(cat->release_ptt(newer).ok());
    EXPECT_EQ(radio->sent(), (std::vector<std::string>{"T 1", "T 1", "T 0"}));
}

TEST_F(CatOverFakeRig, AGuardReleasesOnceWhicheverWayItEnds) {
    ASSERT_TRUE(cat->connect(config_of("rigctld"), "/tmp/bridge").ok());
    {
        auto guard = PttGuard::key(*cat);
        ASSERT_TRUE(guard.ok());
        // The move leaves one guard in charge: neither the emptied ones nor `held`, already
        // released by hand, may send another "T 0" when the block ends.
        PttGuard held = std::move(guard).value();
        EXPECT_TRUE(held.release().ok());
        EXPECT_TRUE(held.release().ok());
    }
    { auto dropped = PttGuard::key(*cat); }
    EXPECT_EQ(radio->sent(), (std::vector<std::string>{"T 1", "T 0", "T 1", "T 0"}));
}

TEST_F(CatOverFakeRig, AFailedUnkeyIsAnErrorAndIsRetriedUntilTheRadioConfirms) {
    ASSERT_TRUE(cat->connect(config_of("rigctld"), "/tmp/bridge").ok());
    auto keyed = PttGuard::key(*cat);
    ASSERT_TRUE(keyed.ok());
    PttGuard guard = std::move(keyed).value();
    // Set after keying, since the next set_ptt calls take these errors in order. The release uses
    // up two, the first background retry the third, and the retry after that goes through: four "T
    // 0" in all.
    radio->ptt_errors = {"timed out", "timed out", "timed out"};
    const auto released = guard.release();
    ASSERT_FALSE(released.ok());
    EXPECT_EQ(released.error().text, kPttReleaseFailed);
    // Two attempts at once, then one a second in the background until one goes through.
    ASSERT_TRUE(eventually([&] { return radio->ptt_changes().size() == 2; }, milliseconds(5000)));
    EXPECT_FALSE(radio->ptt_changes().back().on);
    EXPECT_EQ(radio->sent(), (std::vector<std::string>{"T 1", "T 0", "T 0", "T 0", "T 0"}));
}

TEST_F(CatOverFakeRig, AKeyCommandThatFailsIsUndoneAndARadioThatKeyedLateIsUnkeyed) {
    ASSERT_TRUE(cat->connect(config_of("rigctld"), "/tmp/bridge").ok());
    // A single error, taken by the "T 1"; the "T 0" that undoes it succeeds.
    radio->ptt_errors = {"rigctld: timed out waiting for a reply"};
    const auto keyed = cat->key_ptt(cat->new_ptt_owner());
    ASSERT_FALSE(keyed.ok());
    EXPECT_EQ(radio->sent(), (std::vector<std::string>{"T 1", "T 0"})) << "undone at once";
    const auto lines = lines_of(log);
    EXPECT_EQ(lines[lines.size() - 2],
              "program sent: PTT on -> ERROR rigctld: timed out waiting for a reply");
    EXPECT_EQ(lines.back(), "program sent: PTT off -> ok");

    // The key the radio answered too late takes hold after the unkey: the check that follows
    // finds it transmitting and unkeys it again.
    RigStatus late = radio->status;
    // The fake leaves its keyed state alone when a command fails, so the test has to set it to
    // play the late key.
    late.tx = true;
    radio->set_status(late);
    ASSERT_TRUE(eventually([&] { return radio->sent().size() == 3; }, milliseconds(5000)));
    EXPECT_EQ(radio->sent().back(), "T 0");
    // Cleared by the fake when the last "T 0" succeeded.
    EXPECT_FALSE(radio->status.tx);
}

TEST_F(CatOverFakeRig, AConnectionThatFindsTheRadioTransmittingUnkeysItAndSaysSo) {
    RigStatus keyed = radio->status;
    keyed.tx = true;
    radio->set_status(keyed);
    const auto connected = cat->connect(config_of("rigctld"), "/tmp/bridge");
    ASSERT_TRUE(connected.ok());
    // The first read saw the radio transmitting, yet the answer shows the state after the unkey,
    // with the reason as its detail.
    EXPECT_FALSE(connected.value().tx);
    EXPECT_EQ(connected.value().detail, kStrayTransmissionUnkeyed);
    EXPECT_EQ(radio->sent(), (std::vector<std::string>{"T 0"}));
    const auto lines = lines_of(log);
    EXPECT_NE(std::find(lines.begin(), lines.end(), kStrayTransmissionUnkeyed), lines.end());

    // Keyed by us, it stays keyed across a new connection.
    ASSERT_TRUE(cat->key_ptt(cat->new_ptt_owner()).ok());
    // The fake now reports transmitting just as it did at the first connect. What differs is that
    // the key has an owner, so no "T 0" may follow.
    ASSERT_TRUE(cat->connect(config_of("rigctld"), "/tmp/bridge").ok());
    EXPECT_EQ(radio->sent(), (std::vector<std::string>{"T 0", "T 1"}));
}

TEST_F(CatOverFakeRig, PushToTalkDoesNotWaitForASlowPollToFinish) {
    // Three requests of 800 ms each: a whole pass would hold the radio for 2.4 s. The second
    // poll pass (the third read, after the connection's own) is in its first request when keyed.
    radio->requests = 3;
    radio->reply_after = milliseconds(800);
    radio->held_read = 3;
    ASSERT_TRUE(cat->connect(config_of("rigctld", 0.15), "/tmp/bridge").ok());
    // Two whole reads, 4.8 s together, come before the third begins, hence the long limit.
    ASSERT_TRUE(eventually([&] { return radio->reads_begun_count() == 3; }, milliseconds(20000)));
    ASSERT_TRUE(cat->key_ptt(cat->new_ptt_owner()).ok());
    // Keyed after the request in progress, the seventh, and before the rest of its pass.
    const auto ptt = radio->ptt_changes();
    ASSERT_EQ(ptt.size(), 1u);
    // Two reads of three requests make six, and the first request of the third read is the
    // seventh. Waiting for the whole pass would give nine.
    EXPECT_EQ(ptt[0].requests_begun, 7);
}

TEST_F(CatOverFakeRig, APollPassEndsAtItsTimeBound) {
    // Read to the end, the status would take 20 x 500 ms = 10 s.
    radio->requests = 20;
    radio->reply_after = milliseconds(500);
    // The first read at connection is bounded too: it gives the default status.
    const auto began = testing::Clock::now();
    const auto connected = cat->connect(config_of("rigctld", 0.15), "/tmp/bridge");
    ASSERT_TRUE(connected.ok());
    EXPECT_EQ(connected.value(), kDefault);
    // The fake asks whether to give way only between requests, so a read can run past the bound by
    // one request of 500 ms; the other 200 ms are slack.
    EXPECT_LT(testing::Clock::now() - began, kPollPassBound + milliseconds(700));
    ASSERT_TRUE(wait_for_status_events(2, kPollPassBound + milliseconds(1500)));
    // The fake's own error text when it is told to yield. No push-to-talk is waiting here, so it
    // is the time bound that ended the pass.
    EXPECT_EQ(statuses(events)[1].detail, "gave way");
}

TEST_F(CatOverFakeRig, TheDiagnosticsTextIsRedacted) {
    CatConfig config = config_of("flrig");
    config.flrig_host = "owner@example.com";
    ASSERT_TRUE(cat->connect(config, "/tmp/bridge").ok());
    const std::string text = cat->diagnostics_text();
    EXPECT_EQ(text.find("owner@example.com"), std::string::npos) << text;
    // Without this check the test would also pass if the host were never written to the log at
    // all; the mark shows that it was there and was replaced.
    EXPECT_NE(text.find("[removed]"), std::string::npos) << text;
    // The fake rig is connected and its detail is empty, so nothing follows the label, unlike "not
    // connected" without a connection.
    EXPECT_TRUE(text.ends_with("\n\nRadio state now: "));
}

}  // namespace
}  // namespace wyr::transmit
