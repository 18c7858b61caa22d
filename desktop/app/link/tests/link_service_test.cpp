// The link service and its thread over fake sound cards and a fake radio: what a start checks
// and stops first, the open failures, a start that times out, the events of a run and their run
// number, commands in order, an unplugged input, and a CQ that goes on the air.
#include "link_service.hpp"

#include <gtest/gtest.h>

#include "call_support.hpp"
#include "corrected_clock.hpp"
#include "fake_link_audio.hpp"
#include "fake_rig.hpp"
#include "link_subsystem.hpp"
#include "receive_test_support.hpp"
#include "tx.hpp"

namespace wyr::link_app {
namespace {

using std::chrono::milliseconds;
using testing::FakeLinkAudio;
using transmit::testing::FakeRigState;
using wyr::testing::RecordingEvents;
using wyr::testing::SentEvent;

// Drives LinkSvc through its public calls and judges it by the events it sends, the state of the
// fake devices and the radio's keying. The fixture joins the service to one event recorder, one
// fake audio set and one fake radio, and the link's own thread then reports back through the
// recorder. Tests wait for a recorded event instead of sleeping, and stop the link before they
// compare whole lists, so that no event arrives in between. The last two tests leave the fixture
// aside and check the command queue alone and the named commands of LinkSubsystem.
StartOpts opts_for(std::string call = "K1ABC", std::string ptt = "") {
    StartOpts opts;
    opts.call = std::move(call);
    opts.locator = "FN42";
    opts.level = 70;
    opts.ptt = std::move(ptt);
    return opts;
}

// Declaration order matters here: the service is handed the recorder, the Cat, the audio and the
// clock shift, so these must be built before it and destroyed after it.
class LinkRunning : public ::testing::Test {
protected:
    // Runs before any member is destroyed, so a link left running by a test that returned early
    // ends while its devices still exist. Stopping an already stopped link does nothing more.
    ~LinkRunning() override { service.stop_link(); }

    // An ASSERT inside a helper returns from the helper only; the calling test goes on even if the
    // connection failed.
    void connect_rig() {
        transmit::CatConfig config;
        config.kind = "rigctld";
        config.poll_s = 30;
        ASSERT_TRUE(cat.connect(config, "/tmp/bridge").ok());
    }
    // The "link-ui" types so far, each with its run.
    std::vector<std::string> ui() const {
        std::vector<std::string> seen;
        // An event with type "started" and run 1 becomes "started@1", so one string comparison
        // covers both the order of events and the run they belong to.
        for (const SentEvent& e : events.named({"link-ui"}))
            seen.push_back(e.payload["type"].get<std::string>() + "@" +
                           std::to_string(e.payload["run"].get<int>()));
        return seen;
    }
    // The predicate sees the events recorded so far, not only new ones. In a test with two runs, a
    // "started" from the first run would satisfy a wait meant for the second.
    bool wait_for_ui(const std::string& type, milliseconds limit = milliseconds(5000)) {
        return events.wait_for(
            [&](const std::vector<SentEvent>& sent) {
                return std::any_of(sent.begin(), sent.end(), [&](const SentEvent& e) {
                    return e.name == "link-ui" && e.payload["type"] == type;
                });
            },
            limit);
    }
    // Returns the newest payload of that name, which may be later than the one that ended the
    // wait, or nullopt when the limit passes.
    std::optional<nlohmann::json> wait_for_event(const std::string& name,
                                                 milliseconds limit = milliseconds(5000)) {
        if (!events.wait_for(
                [&](const std::vector<SentEvent>& sent) {
                    return std::any_of(sent.begin(), sent.end(),
                                       [&](const SentEvent& e) { return e.name == name; });
                },
                limit))
            return std::nullopt;
        return events.named({name}).back().payload;
    }
    // Feeds one 100 ms chunk at the fake input's rate every 10 ms until stopped.
    void feed() {
        feeder = std::thread([this] {
            while (!feeding_done.load()) {
                // A tenth of the rate is 100 ms of sound, for example 4800 samples at 48000. Sent
                // every 10 ms, this runs about ten times faster than real time. The constant 0.001
                // is the peak the level test expects to read back.
                audio.input->push(std::vector<float>(audio.rate / 10, 0.001f));
                std::this_thread::sleep_for(milliseconds(10));
            }
        });
    }
    // A test that calls feed must call this before it ends, because destroying a std::thread that
    // is still joinable terminates the program. The flag is not lowered again, so a second feed on
    // the same fixture would stop at once.
    void stop_feeding() {
        feeding_done.store(true);
        if (feeder.joinable()) feeder.join();
    }

    std::shared_ptr<FakeRigState> radio = std::make_shared<FakeRigState>();
    RecordingEvents events;
    transmit::CatLog log{[] { return std::int64_t{0}; }};
    transmit::Cat cat{events, log, transmit::testing::fake_rigs(radio)};
    FakeLinkAudio audio{20.0};
    // These two counters are raised by the callbacks given to the service and show how often
    // starts have halted transmission and stopped reception.
    int halts = 0;
    int receive_stops = 0;
    // Set this before start. The clock's lambda reads it through the fixture at each call, so a
    // value set after construction still takes effect.
    std::int64_t clock_shift_ms = 0;
    LinkSetup setup() {
        transmit::TxClock clock = transmit::system_tx_clock();
        // Only the corrected time is replaced; the rest of the system clock stays real. The
        // capture copies the old function before the assignment, otherwise the lambda would end up
        // calling itself.
        clock.corrected_ms = [this, wall = clock.corrected_ms] { return wall() + clock_shift_ms; };
        // The fake input opens at once: a start that waits longer has timed out.
        return {&audio, clock, milliseconds(500), 8};
    }
    LinkSvc service{events, {&cat, [this] { ++halts; }, [this] { ++receive_stops; }}, setup()};
    std::atomic<bool> feeding_done{false};
    std::thread feeder;
};

TEST_F(LinkRunning, RefusesAStartBeforeTouchingAnything) {
    // A running link is needed here so that the refusals below can be seen to leave it alone.
    ASSERT_TRUE(service.start(opts_for()).ok());
    ASSERT_TRUE(wait_for_ui("started"));
    // " K1 " is four characters long but two after trimming, and is refused; "K1A" at the end of
    // the test has three and is accepted. The last case is refused because this test connects no
    // rig.
    const struct {
        StartOpts opts;
        std::string error;
    } cases[] = {
        {opts_for(" K1 "), kEnterCallsign},
        {opts_for("\tK1\n"), kEnterCallsign},
        {opts_for("K1ABC", "cat"), transmit::kCatPttWithoutRig},
    };
    for (const auto& c : cases) {
        const auto started = service.start(c.opts);
        ASSERT_FALSE(started.ok()) << c.opts.call;
        EXPECT_EQ(started.error().text, c.error);
    }
    // The first link runs on; reception and transmission were stopped once, by its own start.
    EXPECT_TRUE(service.running());
    // Three refusals followed the first start, so a check made after the callbacks would have
    // raised these counts to 4.
    EXPECT_EQ(halts, 1);
    EXPECT_EQ(receive_stops, 1);
    EXPECT_EQ(ui(), (std::vector<std::string>{"started@1"}));
    // "CAT" is not "cat": no rig is asked for.
    EXPECT_TRUE(service.start(opts_for("K1A", "CAT")).ok());
}

TEST_F(LinkRunning, AnInputThatDoesNotOpenLeavesNoLinkAndNoEvent) {
    // Each text must reach the caller unchanged, with nothing put before or after it.
    for (const std::string failure :
         {"audio input device not found", "unsupported audio sample format U8",
          "could not open audio input: Adding a new stream ID would cause an overflow"}) {
        audio.open_error = failure;
        const auto started = service.start(opts_for());
        ASSERT_FALSE(started.ok());
        EXPECT_EQ(started.error().text, failure);
        EXPECT_FALSE(service.running());
    }
    // A failed open sends neither "started" nor "stopped"; the caller learns of it only from the
    // returned error.
    EXPECT_TRUE(events.named({"link-ui", "link-status", "link-level"}).empty());
    // Reception is stopped before the device is opened, so each of the three failed starts counts,
    // unlike a start refused for its options.
    EXPECT_EQ(receive_stops, 3);
}

TEST_F(LinkRunning, AnInputThatNeverOpensTimesOutAndItsLateThreadKeepsToItsRun) {
    // The open now blocks, so start gives up after the 500 ms set in setup() while the link's
    // thread is still waiting.
    audio.hold_open();
    const auto started = service.start(opts_for());
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().text, kAudioOpenTimedOut);
    EXPECT_FALSE(service.running());
    audio.release_open();
    // The abandoned thread opens late, sees its raised flag and ends on its own run.
    ASSERT_TRUE(wait_for_ui("stopped"));
    // Starting only after the late "stopped" has been seen keeps the two runs from mixing. The
    // late thread still reports run 1, since the second start took a new number and did not reuse
    // the old one.
    ASSERT_TRUE(service.start(opts_for()).ok());
    service.stop_link();
    EXPECT_EQ(ui(), (std::vector<std::string>{"started@1", "stopped@1", "started@2", "stopped@2"}));
}

TEST_F(LinkRunning, ARestartEndsTheOldLinkFirst) {
    StartOpts opts = opts_for();
    opts.input = "pulse:null.monitor";
    opts.channel = "Right";
    ASSERT_TRUE(service.start(opts).ok());
    // Can be read straight after start without waiting, because a successful start means that the
    // device is open.
    EXPECT_EQ(audio.opened_device, "pulse:null.monitor");
    EXPECT_EQ(audio.opened_channel, ChannelChoice::second);
    opts.input = "";
    opts.channel = "MIX";
    ASSERT_TRUE(service.start(opts).ok());
    EXPECT_EQ(audio.opened_device, std::nullopt);
    EXPECT_EQ(audio.opened_channel, ChannelChoice::mix);
    service.stop_link();
    // The second stop must add no event; the list below would otherwise end in two "stopped"
    // entries.
    service.stop_link();
    EXPECT_FALSE(service.running());
    EXPECT_FALSE(audio.input->is_open());
    // "stopped@1" before "started@2" shows that the new link starts only once the old one has
    // ended.
    EXPECT_EQ(ui(), (std::vector<std::string>{"started@1", "stopped@1", "started@2", "stopped@2"}));
}

TEST_F(LinkRunning, ReportsLevelAndStatusAtTheirRatesAndCarriesOutCommands) {
    // Without a link the command is refused, not kept for the next start; the same holds after the
    // stop at the end of the test.
    ASSERT_FALSE(service.command(link::cmd::StartCq{}).ok());
    ASSERT_TRUE(service.start(opts_for()).ok());
    ASSERT_TRUE(service.command(link::cmd::StartCq{}).ok());
    feed();
    const auto level = wait_for_event("link-level");
    ASSERT_TRUE(level);
    EXPECT_NEAR((*level)["peak"].get<double>(), 0.001, 1e-4);
    // The state changes only when the link's thread has taken the queued StartCq, so this wait
    // covers the way from command() to the status event.
    ASSERT_TRUE(events.wait_for(
        [](const std::vector<SentEvent>& sent) {
            return std::any_of(sent.begin(), sent.end(), [](const SentEvent& e) {
                return e.name == "link-status" && e.payload["state"] == "CallingCq";
            });
        },
        milliseconds(5000)));
    // The feeder and then the link are stopped before the events are read, so the first and last
    // entries checked below are final.
    stop_feeding();
    service.stop_link();

    const auto all = events.events();
    ASSERT_EQ(all.front().name, "link-ui");
    EXPECT_EQ(all.front().payload["type"], "started");
    EXPECT_EQ(all.back().payload, (nlohmann::json{{"type", "stopped"}, {"run", 1}}));
    const nlohmann::json status = events.named({"link-status"}).front().payload;
    // Checks that the keys are present, not what they hold, so a null value passes.
    for (const char* key : {"state", "role", "peer", "tx_level", "asked_level", "rx_snr", "peer_snr",
                            "transmitting", "sending", "dropped", "run"})
        EXPECT_TRUE(status.contains(key)) << key;
    // At most one level per 100 ms and one status per 500 ms, though chunks came every 10 ms.
    const auto levels = events.named({"link-level"}).size();
    const auto statuses = events.named({"link-status"}).size();
    // At the full rates there are five levels to a status. Asking for two leaves room for uneven
    // scheduling: three statuses need at least six levels.
    EXPECT_GE(levels, 2 * statuses);
    EXPECT_FALSE(service.command(link::cmd::StopCq{}).ok());
}

TEST_F(LinkRunning, AnUnpluggedInputIsReportedOnceAndTheLinkCarriesOn) {
    ASSERT_TRUE(service.start(opts_for()).ok());
    audio.input->unplug("The requested device is no longer available. For example, it has been unplugged.");
    ASSERT_TRUE(wait_for_event("link-status", milliseconds(3000)));
    // Counting first makes the wait below need a further status; an already recorded one would not
    // show that the link is still running.
    const std::size_t statuses = events.named({"link-status"}).size();
    ASSERT_TRUE(events.wait_for(
        [statuses](const std::vector<SentEvent>& sent) {
            return static_cast<std::size_t>(std::count_if(sent.begin(), sent.end(), [](const SentEvent& e) {
                       return e.name == "link-status";
                   })) > statuses;
        },
        milliseconds(3000)));
    service.stop_link();
    std::vector<std::string> errors;
    for (const SentEvent& e : events.named({"link-ui"}))
        if (e.payload["type"] == "error") errors.push_back(e.payload["message"]);
    EXPECT_EQ(errors,
              (std::vector<std::string>{
                  "audio stream: The requested device is no longer available. For example, it has been "
                  "unplugged."}));
    // This test never feeds the input, so there was no sound to measure, yet the statuses kept
    // coming.
    EXPECT_TRUE(events.named({"link-level"}).empty());
    EXPECT_EQ(ui().back(), "stopped@1");
}

TEST_F(LinkRunning, ACqGoesOnTheAirKeyedAndTheStopUnkeys) {
    // Must come before start, which refuses "cat" push-to-talk when no rig is connected.
    connect_rig();
    // An even slot begins a second from now on the link's clock.
    const std::int64_t now = corrected_now_ms();
    // Rounds up to the next multiple of 30 s. With now at 100000, the division gives 3, the
    // boundary is 120000 and the shift 19000, so the link's clock reads 119000, one second before
    // the slot.
    const std::int64_t boundary = (now / 30000 + 1) * 30000;
    clock_shift_ms = boundary - 1000 - now;
    ASSERT_TRUE(service.start(opts_for("K1ABC", "cat")).ok());
    ASSERT_TRUE(service.command(link::cmd::StartCq{}).ok());
    feed();
    ASSERT_TRUE(events.wait_for(
        [](const std::vector<SentEvent>& sent) {
            return std::any_of(sent.begin(), sent.end(), [](const SentEvent& e) {
                return e.name == "link-tx" && e.payload["state"] == "done";
            });
        },
        milliseconds(10000)));
    stop_feeding();
    service.stop_link();
    std::vector<std::string> tx;
    for (const SentEvent& e : events.named({"link-tx"})) tx.push_back(e.payload["state"]);
    EXPECT_EQ(tx, (std::vector<std::string>{"tx", "done"}));
    std::vector<bool> keying;
    for (const auto& change : radio->ptt_changes()) keying.push_back(change.on);
    EXPECT_EQ(keying, (std::vector<bool>{true, false}));
    // The log is shared with the playing side, hence the lock. The tolerance of 1200 samples is a
    // tenth of a second at 12 kHz.
    std::lock_guard lock(audio.speaker.log->mutex);
    // 9.6 s of beacon at 12 kHz.
    EXPECT_NEAR(static_cast<double>(audio.speaker.log->played), 115200, 1200);
}

TEST(LinkCommandQueue, IsBoundedAndClosesForGood) {
    LinkCommandQueue queue(2);
    EXPECT_TRUE(queue.push(link::cmd::StartCq{}).ok());
    EXPECT_TRUE(queue.push(link::cmd::Text{"73"}).ok());
    // A full queue refuses the newcomer and keeps what it holds: the two earlier commands come out
    // below in the order they went in.
    const auto full = queue.push(link::cmd::StopCq{});
    ASSERT_FALSE(full.ok());
    EXPECT_EQ(full.error().text, kLinkBusy);
    const auto taken = queue.take_all();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(std::get<link::cmd::Text>(taken[1]).text, "73");
    queue.close();
    // The refusal now names the closed link and not a full queue, so a caller can tell the two
    // apart.
    const auto closed = queue.push(link::cmd::StopCq{});
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.error().text, kLinkNotRunning);
}

TEST(LinkCommands, ReadTheirArgumentsBeforeAnythingElse) {
    RecordingEvents events;
    LinkSubsystem link(events, {});
    const CommandList commands = link.commands();
    // The first case has a fault in its arguments and also no running link, and the argument error
    // wins. The second is well formed and so gets as far as the check for a running link.
    const struct {
        const char* command;
        nlohmann::json args;
        std::string error;
    } cases[] = {
        {"link_cmd",
         {{"cmd", {{"kind", "cq"}}}},
         "invalid args `cmd` for command `link_cmd`: missing field `on`"},
        {"link_cmd", {{"cmd", {{"kind", "cq"}, {"on", true}}}}, "WYR-Link is not running"},
        {"link_start",
         {{"opts", {{"call", "K1ABC"}, {"locator", "FN42"}}}},
         "invalid args `opts` for command `link_start`: missing field `level`"},
    };
    for (const auto& c : cases) {
        const auto answer = wyr::testing::call(commands, c.command, c.args);
        ASSERT_FALSE(answer.ok()) << c.command;
        EXPECT_EQ(answer.error().text, c.error);
    }
    EXPECT_EQ(wyr::testing::call(commands, "link_running").value(), false);
    // Stopping when nothing runs succeeds with null and, as the next check shows, sends no event.
    EXPECT_EQ(wyr::testing::call(commands, "link_stop").value(), nullptr);
    EXPECT_TRUE(events.events().empty());
}

}  // namespace
}  // namespace wyr::link_app
