/*
 * Checks the remote-control service through the outputs it returns, on a clock that the tests pass
 * in, so no test sleeps or needs a relay. Outputs are turned into short strings and compared as
 * whole lists, which fixes their order and number as well as their content. The fixture tests walk
 * single cases of arming, halting, refusing and status text. The last test runs random steps
 * against a small model of the arming rule and compares the two after every step. Both parts
 * depend on explicit times: an arming ends by its deadline or by a missing heartbeat, whichever
 * comes first.
 */
#include "wyr/remote/service.hpp"

#include <random>

#include <gtest/gtest.h>

namespace wyr::remote {
namespace {

using namespace std::chrono_literals;
using namespace from_phone;

// A fixed base far from the clock's epoch. Times in the tests are offsets from it, so a default
// time_point such as the model's unset deadline lies in the past.
const GuardClock::time_point kStart{std::chrono::hours{1000}};
constexpr std::string_view kPhoneA = "ph-a";
constexpr std::string_view kPhoneB = "ph-b";

// One output in a short form a table can compare: "stop", "send {json}", "command {json}",
// "halt reason", "log text", "save id".
std::string describe(const ServiceOutput& output) {
    return std::visit(
        [](const auto& o) -> std::string {
            using T = std::decay_t<decltype(o)>;
            // The last branch has no type test: it takes whatever alternative is left and reads
            // record.app_device_id. A new kind of output therefore needs its own branch above it,
            // or this stops compiling.
            if constexpr (std::is_same_v<T, ServiceOutput::StopTx>) return "stop";
            else if constexpr (std::is_same_v<T, ServiceOutput::Send>) return "send " + write_decoder_message(o.message);
            else if constexpr (std::is_same_v<T, ServiceOutput::Command>)
                return "command " + phone_message_json(o.command).dump();
            else if constexpr (std::is_same_v<T, ServiceOutput::HaltNotice>) return "halt " + o.reason;
            else if constexpr (std::is_same_v<T, ServiceOutput::Log>) return "log " + o.text;
            else return "save " + o.record.app_device_id;
        },
        output.value);
}
// Keeps the order of the outputs, so comparing two lists also catches a missing, extra or swapped
// output.
std::vector<std::string> describe(const ServiceOutputs& outputs) {
    std::vector<std::string> out;
    for (const auto& o : outputs) out.push_back(describe(o));
    return out;
}

// The four outputs of an arming that the service ends, in their required order: the stop comes
// first, ahead of the messages about it. `reason` is the word used in the JSON and the notice,
// `log` the full log sentence.
std::vector<std::string> disarmed(std::string_view reason, std::string_view log) {
    return {"stop", R"(send {"type":"tx_state","state":"halted","target_call":null,"message":null,"reason":")" +
                        std::string(reason) + "\"}",
            "halt " + std::string(reason), "log " + std::string(log)};
}
// The text goes into the JSON unescaped, so it must hold no quotes or backslashes. The id is
// written as a number.
std::string refused_ack(std::uint64_t id, std::string_view text) {
    return R"(send {"type":"ack","cmd_id":)" + std::to_string(id) + R"(,"ok":false,"error":")" + std::string(text) + "\"}";
}
std::string ok_ack(std::uint64_t id) {
    return R"(send {"type":"ack","cmd_id":)" + std::to_string(id) + R"(,"ok":true,"error":null})";
}
const std::string kArmedState = R"(send {"type":"tx_state","state":"armed","target_call":null,"message":null,"reason":null})";

// The callsign is fixed because the expected refusal logs spell it out as "Call K1ABC"; tests vary
// the command id alone.
Call call_of(std::uint64_t id) {
    return Call{id, "K1ABC", 12, SlotParity::even, 0};
}

// A service switched on with a radio and remote transmit allowed.
class Station : public ::testing::Test {
protected:
    // Some tests also call this by hand to put the settings back. It reconfigures the same service
    // object, so an arming, a named controller or a link state from before is not cleared by
    // building a new one.
    void SetUp() override {
        (void)service.configure_remote(true, true, 300);
        service.set_station(true, true);
    }
    // `at` counts from kStart, not from the previous call, so a test can also send a command with
    // an earlier time than the last one.
    ServiceOutputs phone(PhoneToDecoder command, GuardClock::duration at = 0s, std::string_view from = kPhoneA) {
        return service.handle_phone_command(kStart + at, CommandSource::phone, from, command);
    }
    // Looks at the last output because a forwarded command follows its log line, while a refusal
    // ends with a log line. This really sends a call, so it can itself end an arming that has run
    // out.
    bool call_passes(GuardClock::duration at, std::string_view from = kPhoneA) {
        const auto out = phone(call_of(99), at, from);
        return !out.empty() && std::holds_alternative<ServiceOutput::Command>(out.back().value);
    }
    RemoteService service;
};

TEST_F(Station, HaltIsHonouredWhateverTheState) {
    // Never configured, so remote control has not been switched on here; a halt must still produce
    // the full set of stop outputs.
    RemoteService off;
    EXPECT_EQ(describe(off.handle_phone_command(kStart, CommandSource::phone, kPhoneA, HaltTx{3})),
              [] {
                  // A phone's halt is acknowledged with its own command id, after the four stop
                  // outputs.
                  auto expected = disarmed("halted", "Remote - Halt");
                  expected.push_back(ok_ack(3));
                  return expected;
              }());
    // A halt from the relay source carries id 0 and gets no ack, and its reason is control_changed
    // instead of halted.
    EXPECT_EQ(describe(off.handle_phone_command(kStart, CommandSource::relay, "", HaltTx{0})),
              disarmed("control_changed", "Remote - TX stopped: control moved"));
    (void)phone(ArmTx{1, 60});
    (void)phone(HaltTx{4}, 1s, kPhoneB);
    // Phone A armed and phone B halted: stopping does not depend on owning the arming.
    EXPECT_FALSE(service.armed());

    // The relay client's own halt and a phone's command in the relay client's JSON form.
    (void)phone(ArmTx{5, 60});
    // The JSON form must lead to the same outputs as the typed HaltTx{0} above. The arming just
    // before makes this a halt of a live arming.
    EXPECT_EQ(describe(service.handle_phone_command(
                  kStart, PhoneCommand{CommandSource::relay, "", {{"type", "halt_tx"}, {"cmd_id", 0}}})),
              disarmed("control_changed", "Remote - TX stopped: control moved"));
    // Taking control is answered with an ack alone; the command is not passed on.
    EXPECT_EQ(describe(service.handle_phone_command(
                  kStart, PhoneCommand{CommandSource::phone, "ph-a", {{"type", "take_control"}, {"cmd_id", 6},
                                                                      {"app_device_id", "ph-a"}}})),
              std::vector<std::string>{ok_ack(6)});
    // A type that cannot be recognised gives no output at all, not even a refusing ack.
    EXPECT_TRUE(service.handle_phone_command(kStart, PhoneCommand{CommandSource::phone, "ph-a", {{"type", "nope"}}}).empty());
}

TEST_F(Station, ArmingLengthIsClamped) {
    // `length` is how long the arming must last once `requested` has been limited to the range
    // from 1 s to max_arm_secs.
    struct Case {
        std::uint16_t max_arm_secs, requested;
        GuardClock::duration length;
    };
    // A request of 0 is raised to 1 s, 900 is cut to the maximum of 300, and a maximum of 0 still
    // allows 1 s, so 10 becomes 1. A request of 120 lies in range and stays.
    for (const Case c : {Case{300, 0, 1s}, Case{300, 900, 300s}, Case{0, 10, 1s}, Case{300, 120, 120s}}) {
        (void)service.configure_remote(true, true, c.max_arm_secs);
        // Each round arms at kStart again, which moves the clock back. That works because the
        // previous round's last tick has already ended its arming.
        EXPECT_EQ(describe(phone(ArmTx{5, c.requested})), (std::vector<std::string>{kArmedState, ok_ack(5), "log Remote - TX armed"}));
        // Keep the heartbeat fresh so that only the deadline decides.
        for (GuardClock::duration at = 5s; at < c.length; at += 5s) (void)phone(Heartbeat{}, at);
        // Arming counts as the first heartbeat, so the 1 s cases need none. For 120 s the last one
        // is sent at 115 s, less than 5 s before this tick.
        EXPECT_TRUE(service.tick(kStart + c.length - 1ms).empty()) << c.requested;
        // The deadline itself is already outside: at 120 s minus 1 ms the arming lives, at exactly
        // 120 s it ends with the timeout reason.
        EXPECT_EQ(describe(service.tick(kStart + c.length)), disarmed("timeout", "Remote - TX stopped: arming ran out"))
            << c.requested;
    }
}

TEST_F(Station, ArmRefusalsInTheirOrder) {
    struct Case {
        bool allow_tx, rig, tx_enabled;
        std::string_view refusal, log;
    };
    // Each row clears one more obstacle and leaves the later ones in place, so the refusal shows
    // which check comes first. In the first row all three conditions fail, yet only the
    // remote-transmit one is reported.
    const Case cases[] = {
        {false, false, false, kRefusedRemoteOff, "Remote - TX armed refused: Remote transmit is turned off on the Decoder"},
        {true, false, false, kRefusedNoRadio, "Remote - TX armed refused: No radio is connected to the Decoder"},
        {true, true, false, kRefusedTxDisabled, "Remote - TX armed refused: Transmit is not enabled on the Decoder"},
    };
    for (const auto& c : cases) {
        (void)service.configure_remote(true, c.allow_tx, 300);
        service.set_station(c.rig, c.tx_enabled);
        // A refused arming gives an ack and a log line but no stop, since nothing was armed.
        EXPECT_EQ(describe(phone(ArmTx{2, 60})), (std::vector<std::string>{refused_ack(2, c.refusal), "log " + std::string(c.log)}));
        EXPECT_FALSE(service.armed());
    }
}

TEST_F(Station, CallNeedsAFreshHeartbeatAndTheDeadlineAhead) {
    (void)phone(ArmTx{1, 60});
    // The limit includes its end: with the arming at 0 as the last sign of life, a call at exactly
    // 6 s still passes. It does not count as a heartbeat, or the call 1 ms later would pass too.
    EXPECT_TRUE(call_passes(6s));
    // The late call ends the arming by itself, without a tick in between. The stop outputs come
    // first, then the refusal of the call.
    EXPECT_EQ(describe(phone(call_of(7), 6001ms)),
              [] {
                  auto expected = disarmed("heartbeat_lost", "Remote - TX stopped: phone went quiet");
                  expected.push_back(refused_ack(7, kRefusedNotArmed));
                  expected.push_back("log Remote - Call K1ABC refused: TX isn't armed");
                  return expected;
              }());

    (void)phone(ArmTx{2, 10}, 100s);
    (void)phone(Heartbeat{}, 105s);
    // Armed at 100 s for 10 s, so the deadline is 110 s. The heartbeat at 105 s keeps the 6 s
    // limit out of play, and the call at 110 s fails because of the deadline alone.
    EXPECT_TRUE(call_passes(109999ms));
    EXPECT_FALSE(call_passes(110s));

    // A heartbeat stamped later than the call counts as just received.
    (void)phone(ArmTx{3, 60}, 200s);
    (void)phone(Heartbeat{}, 205s);
    EXPECT_TRUE(call_passes(201s));
}

TEST_F(Station, TickEndsAStaleArmingAndALateHeartbeatCannotRevive_it) {
    (void)phone(ArmTx{1, 60});
    // A tick uses the same limit as a call: 6 s is still in time and 6001 ms is not.
    EXPECT_TRUE(service.tick(kStart + 6s).empty());
    EXPECT_EQ(describe(service.tick(kStart + 6001ms)), disarmed("heartbeat_lost", "Remote - TX stopped: phone went quiet"));

    (void)phone(ArmTx{2, 60}, 10s);
    // The heartbeat comes after the limit but before the tick: the arming still ends.
    EXPECT_EQ(describe(phone(Heartbeat{}, 16500ms)), disarmed("heartbeat_lost", "Remote - TX stopped: phone went quiet"));
    // Armed at 10 s, with the heartbeat at 16.5 s. The age is checked before the new heartbeat is
    // stored; in the other order the 6.5 s gap would vanish and the arming would go on.
    EXPECT_FALSE(service.armed());
}

TEST_F(Station, ArmingBelongsToItsPhone) {
    (void)phone(ArmTx{1, 60});
    // With no controller named, phone B is refused merely because phone A holds the arming.
    EXPECT_FALSE(call_passes(1s, kPhoneB));
    // Only phone A's heartbeats keep its arming alive.
    (void)phone(Heartbeat{}, 5s, kPhoneB);
    // At 6.5 s phone A has been silent too long. Had phone B's heartbeat at 5 s counted, the age
    // would be 1.5 s and this tick would return nothing.
    EXPECT_FALSE(service.tick(kStart + 6500ms).empty());

    // Once the relay names a controller, only it arms.
    (void)service.on_client_event({ClientEvent::ControlChanged{std::string(kPhoneB)}});
    EXPECT_EQ(describe(phone(ArmTx{2, 60}, 10s)),
              (std::vector<std::string>{refused_ack(2, kRefusedNotController),
                                        "log Remote - TX armed refused: Another phone has control of the Decoder"}));
    (void)phone(ArmTx{3, 60}, 10s, kPhoneB);
    // This question takes a time but no phone, so it tells whether some phone's arming holds. The
    // calls below show that the caller is checked as well.
    EXPECT_TRUE(service.phone_may_transmit(kStart + 11s));
    EXPECT_TRUE(call_passes(11s, kPhoneB));
    EXPECT_FALSE(call_passes(11s, kPhoneA));
}

TEST_F(Station, EventsAndSettingsThatEndAnArming) {
    // `act` does the one thing under test to an armed service and returns its outputs; `name` is
    // printed when a check fails.
    struct Case {
        std::string_view name;
        std::function<ServiceOutputs(RemoteService&)> act;
        std::vector<std::string> outputs;
    };
    // The returned function keeps its own copy of the event, because it runs later in the loop,
    // after the temporary passed in is gone.
    const auto event = [](ClientEvent e) { return [e](RemoteService& s) { return s.on_client_event(e); }; };
    // Control moving to phone A ends even phone A's own arming, as the controller changed from
    // none to A. The local halt is the odd one out: it reports the halted state and logs, but
    // returns neither a stop nor a halt notice.
    const Case cases[] = {
        {"disconnect", event({ClientEvent::Disconnected{"gone"}}), disarmed("link_lost", "Remote - TX stopped: link dropped")},
        {"peer offline", event({ClientEvent::PeerOffline{}}), disarmed("phone_lost", "Remote - TX stopped: phone dropped")},
        {"control to a phone", event({ClientEvent::ControlChanged{std::string(kPhoneA)}}),
         disarmed("control_changed", "Remote - TX stopped: control moved")},
        {"remote transmit off", [](RemoteService& s) { return s.configure_remote(true, false, 300); },
         disarmed("disabled", "Remote - TX stopped: switched off")},
        {"link off", [](RemoteService& s) { return s.configure_remote(false, true, 300); },
         disarmed("disabled", "Remote - TX stopped: switched off")},
        {"account suspended", [](RemoteService& s) { return s.set_link_state({LinkStateKind::suspended, {}}); },
         disarmed("account_problem", "Remote - TX stopped: account problem")},
        {"local halt", [](RemoteService& s) { return s.local_halt_tx(); },
         {R"(send {"type":"tx_state","state":"halted","target_call":null,"message":null,"reason":"halted"})",
          "log Remote - TX disarmed"}},
    };
    for (const auto& c : cases) {
        // The previous case may have left remote transmit off, the account suspended or a
        // controller named. SetUp restores the settings, and the next two calls clear the link
        // state and the controller; otherwise the arming could be refused.
        SetUp();
        (void)service.set_link_state({});
        (void)service.on_client_event({ClientEvent::ControlChanged{std::nullopt}});
        (void)phone(ArmTx{1, 60});
        // Without an arming in place the checks below would say nothing about ending one.
        ASSERT_TRUE(service.armed()) << c.name;
        EXPECT_EQ(describe(c.act(service)), c.outputs) << c.name;
        EXPECT_FALSE(service.armed()) << c.name;
        // One second after arming is well inside both time limits, so a refusal here comes from
        // the event and not from the clock.
        EXPECT_FALSE(service.phone_may_transmit(kStart + 1s)) << c.name;
    }

    SetUp();
    (void)phone(ArmTx{1, 60});
    // An unreachable state and a phone coming online leave a running arming alone and give no
    // outputs, unlike the suspended state above.
    EXPECT_TRUE(service.set_link_state({LinkStateKind::unreachable, {}}).empty());
    EXPECT_TRUE(service.on_client_event({ClientEvent::PeerOnline{}}).empty());
    EXPECT_TRUE(service.armed());
    (void)service.on_client_event({ClientEvent::ControlChanged{std::string(kPhoneA)}});
    (void)phone(ArmTx{2, 60});
    // The first naming of phone A changed the controller and ended the arming, hence the second
    // ArmTx. Naming the same phone again is no change and must leave the new arming running.
    EXPECT_TRUE(service.on_client_event({ClientEvent::ControlChanged{std::string(kPhoneA)}}).empty());
    EXPECT_TRUE(service.armed());
}

TEST_F(Station, CommandsPassOrAreRefusedByTheLinkState) {
    // Settings commands need no arming. The log line comes before the forwarded command, and the
    // JSON keys of the command come out in alphabetical order.
    EXPECT_EQ(describe(phone(SetFreq{4, 7074000})),
              (std::vector<std::string>{"log Remote - Frequency 7.074 MHz",
                                        R"(command {"cmd_id":4,"freq_hz":7074000,"type":"set_freq"})"}));
    EXPECT_EQ(describe(phone(SetMode{5, Mode::ft4})),
              (std::vector<std::string>{"log Remote - Mode FT4", R"(command {"cmd_id":5,"mode":"ft4","type":"set_mode"})"}));
    // Forwarded like the others, but without a log line.
    EXPECT_EQ(describe(phone(RequestWaterfall{6, 2})),
              (std::vector<std::string>{R"(command {"cmd_id":6,"every_n_cycles":2,"type":"request_waterfall"})"}));
    EXPECT_EQ(describe(phone(TakeControl{7, "ph-a"})), (std::vector<std::string>{ok_ack(7)}));
    EXPECT_EQ(describe(phone(call_of(8))),
              (std::vector<std::string>{refused_ack(8, kRefusedNotArmed), "log Remote - Call K1ABC refused: TX isn't armed"}));

    (void)service.set_link_state({LinkStateKind::no_plan, {}});
    // A link state that does not pass commands refuses them with an ack and a log line, while a
    // heartbeat in the same state is dropped silently.
    EXPECT_EQ(describe(phone(SetBand{9, "40m"})),
              (std::vector<std::string>{refused_ack(9, kRefusedAccount),
                                        "log Remote - Band change 40m refused: The account has a problem. Open the app"}));
    EXPECT_TRUE(phone(Heartbeat{}).empty());

    (void)service.configure_remote(false, true, 300);
    // With the link switched off the command gets no answer at all. Halts are the exception, as
    // the first test shows.
    EXPECT_TRUE(phone(SetBand{10, "40m"}).empty());
}

TEST_F(Station, LinkStatusAndDisplayNames) {
    // A name of blanks falls back to the device id, and blanks around a real name are trimmed.
    service.set_paired({{"ph-a", "key", "  "}, {"ph-b", "key", " Bob's phone "}});
    (void)service.on_client_event({ClientEvent::ControlChanged{std::string(kPhoneB)}});
    (void)service.on_client_event({ClientEvent::RelayError{"token expired"}});
    const auto s = service.link_status();
    EXPECT_EQ(s.state, "connecting");
    EXPECT_EQ(s.detail, "token expired");
    EXPECT_EQ(s.controller_name, "Bob's phone");
    EXPECT_EQ(s.paired.at(0).name, "ph-a");
    // The records also hold a key, but the snapshot lists just the id and the display name. The
    // text is compared whole, so the order of the fields counts too.
    EXPECT_EQ(snapshot_json(s).dump(),
              R"({"enabled":true,"state":"connecting","detail":"token expired","connected":false,"phone_online":false,)"
              R"("controller":"ph-b","controller_name":"Bob's phone","paired":[{"app_device_id":"ph-a","name":"ph-a"},)"
              R"({"app_device_id":"ph-b","name":"Bob's phone"}],"armed":false,"allow_tx":true,"max_arm_secs":300,)"
              R"("pairing_open":false})");

    (void)service.on_client_event({ClientEvent::Connected{}});
    // Connecting clears the detail left by the earlier relay error.
    EXPECT_EQ(service.link_status().state, "connected");
    EXPECT_EQ(service.link_status().detail, "");
    (void)service.set_link_state({LinkStateKind::error, "Server says no"});
    // A text given with the link state is shown as it is; the removed state below comes without
    // one and gets a built-in sentence.
    EXPECT_EQ(service.link_status().detail, "Server says no");
    (void)service.set_link_state({LinkStateKind::removed, {}});
    EXPECT_EQ(service.link_status().detail, "The account server no longer knows this Decoder. Pair a phone again.");
    (void)service.configure_remote(false, true, 300);
    // Off wins over the other states and hides the detail, although the removed state was set just
    // before.
    EXPECT_EQ(service.link_status().state, "off");
    EXPECT_EQ(service.link_status().detail, "");

    service.set_pairing_open(true);
    // Pairing a known id replaces its record. The list held ph-a and ph-b; the old ph-a is dropped
    // and the new one goes to the end, so the size stays 2 and Alice is at index 1. A successful
    // pairing also closes the window.
    const auto paired = service.on_client_event({ClientEvent::Paired{{"ph-a", "key2", "Alice"}}});
    EXPECT_EQ(describe(paired), (std::vector<std::string>{"save ph-a", "log Remote - Paired Alice"}));
    EXPECT_FALSE(service.pairing_open());
    ASSERT_EQ(service.paired().size(), 2u);
    EXPECT_EQ(service.paired()[1].name, "Alice");
}

// Random runs on a synthetic clock against a model of what the guard must allow. The model only
// knows the rule: a call passes while remote transmit is allowed and switched on, the account
// lets commands through, and the calling phone armed (as the controller, once there is one)
// less than its length ago and sent its last heartbeat at most 6 s ago. Once that stops
// holding, a StopTx must follow no later than the next tick.
TEST(RemoteServiceModel, RandomRunsNeverLetACallThroughUnguardedAndAlwaysStopInOneTick) {
    // The starting values must match the configure_remote and set_station calls made before the
    // run. `rig` and `tx_enabled` matter at the moment of arming alone and are not part of
    // holds().
    struct Model {
        bool enabled = true, allow_tx = true, rig = true, tx_enabled = true, account_ok = true;
        std::uint16_t max_arm = 30;
        std::optional<std::string> controller;
        std::optional<std::string> phone;
        GuardClock::time_point deadline, heartbeat;
        // The deadline is exclusive and the heartbeat limit inclusive, as in the tests above. The
        // controller is not asked here, because a change of controller clears `phone` at once.
        bool holds(GuardClock::time_point now) const {
            return phone && enabled && allow_tx && account_ok && now < deadline &&
                   (now <= heartbeat || now - heartbeat <= kHeartbeatLimit);
        }
    };
    const std::string phones[] = {"ph-a", "ph-b"};
    // The seeds are fixed and mt19937 gives the same numbers on every platform, so the seed and
    // step in a failure message are enough to repeat it.
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        // Gives 0 to n-1, and n must be above zero. A plain remainder is used since the standard
        // distributions may differ between libraries.
        const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint32_t>(n)); };
        RemoteService service;
        (void)service.configure_remote(true, true, 30);
        service.set_station(true, true);
        Model model;
        GuardClock::time_point now = kStart, next_tick = kStart + 500ms;
        // `owed_stop` means the rule stopped holding and no StopTx has been seen since.
        // `was_holding` is the rule's result at the end of the previous step.
        bool owed_stop = false, was_holding = false;
        std::uint64_t id = 0;
        int passed_calls = 0;
        for (int step = 0; step < 4000; ++step) {
            now += std::chrono::milliseconds{pick(700)};
            ServiceOutputs out;
            std::string what;
            bool tick_now = false;
            // A step that would pass the tick is pulled back onto it, so no tick is skipped. From
            // 400 ms, a step of 300 ms lands on the tick at 500 ms and the next tick is due at
            // 1000 ms.
            if (now >= next_tick) {
                now = next_tick;
                next_tick += 500ms;
                tick_now = true;
            }
            // The rule may stop holding by time alone, before anything happens.
            if (was_holding && !model.holds(now)) owed_stop = true;
            // Without this a late heartbeat would refresh the model's time and bring back an
            // arming that has already run out.
            if (!model.holds(now)) model.phone.reset();
            const std::string& from = phones[pick(2)];
            if (tick_now) {
                what = "tick";
                out = service.tick(now);
            } else {
                switch (pick(12)) {
                    case 0:
                    case 1: {
                        what = "arm " + from;
                        // From 0 to 39 s, which reaches below the minimum of 1 and above the
                        // maximum of 30.
                        const auto secs = static_cast<std::uint16_t>(pick(40));
                        out = service.handle_phone_command(now, CommandSource::phone, from, ArmTx{++id, secs});
                        // With no controller, either phone may arm, also over the other's arming,
                        // and then replaces it. A refused request leaves a running arming as it
                        // was.
                        if (model.enabled && model.account_ok && model.allow_tx && model.rig && model.tx_enabled &&
                            (!model.controller || *model.controller == from)) {
                            model.phone = from;
                            // The inner max keeps the upper bound at 1 or more when max_arm is 0;
                            // std::clamp is undefined if its bounds are crossed.
                            model.deadline = now + std::chrono::seconds{std::clamp<int>(secs, 1, std::max<int>(model.max_arm, 1))};
                            model.heartbeat = now;
                        }
                        break;
                    }
                    case 2:
                    case 3:
                    case 4:
                        what = "heartbeat " + from;
                        out = service.handle_phone_command(now, CommandSource::phone, from, Heartbeat{1});
                        // Counts just for the phone that armed, and not while the link is off or
                        // the account blocks commands. An empty `phone` equals no id.
                        if (model.enabled && model.account_ok && model.phone == from) model.heartbeat = now;
                        break;
                    case 5:
                    case 6: {
                        what = "call " + from;
                        const bool allowed = model.holds(now) && model.phone == from;
                        out = service.handle_phone_command(now, CommandSource::phone, from, call_of(++id));
                        const bool passed = std::any_of(out.begin(), out.end(), [](const ServiceOutput& o) {
                            return std::holds_alternative<ServiceOutput::Command>(o.value);
                        });
                        // Checks both directions: a call the rule forbids must not pass, and one
                        // it permits must not be refused.
                        ASSERT_EQ(passed, allowed) << "seed " << seed << " step " << step;
                        passed_calls += passed;
                        break;
                    }
                    case 7: {
                        what = "event";
                        const int kind = pick(5);
                        if (kind == 0) {
                            out = service.on_client_event({ClientEvent::Disconnected{"x"}});
                            model.phone.reset();
                            // A dropped link also forgets the controller, whereas a phone going
                            // offline ends the arming and keeps it.
                            model.controller.reset();
                        } else if (kind == 1) {
                            out = service.on_client_event({ClientEvent::PeerOffline{}});
                            model.phone.reset();
                        } else if (kind == 2) {
                            const std::optional<std::string> next =
                                pick(3) == 0 ? std::nullopt : std::optional<std::string>(phones[pick(2)]);
                            out = service.on_client_event({ClientEvent::ControlChanged{next}});
                            // Compared before the model takes over the new value; naming the same
                            // controller again keeps the arming.
                            if (next != model.controller) model.phone.reset();
                            model.controller = next;
                        } else {
                            out = service.on_client_event({ClientEvent::PeerOnline{}});
                        }
                        break;
                    }
                    case 8: {
                        what = "halt";
                        const bool relay = pick(2) == 0;
                        out = service.handle_phone_command(now, relay ? CommandSource::relay : CommandSource::phone,
                                                           relay ? "" : from, HaltTx{++id});
                        model.phone.reset();
                        break;
                    }
                    case 9: {
                        what = "settings";
                        const bool was_enabled = model.enabled;
                        // The arming is not cleared here: if a switch went off, holds() turns
                        // false and the end of the step clears it. A new maximum does not move the
                        // deadline of an arming already running.
                        model.allow_tx = pick(4) != 0;
                        model.enabled = pick(6) != 0;
                        model.max_arm = static_cast<std::uint16_t>(pick(3) == 0 ? 0 : 30);
                        out = service.configure_remote(model.enabled, model.allow_tx, model.max_arm);
                        // Switching off forgets the relay's view; staying off keeps what it reported since.
                        if (was_enabled && !model.enabled) model.controller.reset();
                        break;
                    }
                    case 10: {
                        what = "account";
                        const auto kind = static_cast<LinkStateKind>(pick(9));
                        // The library's own function decides which kinds let commands through, so
                        // this run checks that the service obeys it, not which kinds it picks.
                        model.account_ok = link_state_passes(kind);
                        out = service.set_link_state({kind, "x"});
                        break;
                    }
                    default:
                        what = "station";
                        model.rig = pick(4) != 0;
                        model.tx_enabled = pick(4) != 0;
                        // Returns no outputs. Losing the radio here affects later arm requests and
                        // leaves a running arming as it is.
                        service.set_station(model.rig, model.tx_enabled);
                        break;
                }
            }
            const bool stopped = std::any_of(out.begin(), out.end(), [](const ServiceOutput& o) {
                return std::holds_alternative<ServiceOutput::StopTx>(o.value);
            });
            const bool holds = model.holds(now);
            // Set before it is cleared, so a StopTx returned in this very step settles a loss that
            // the step caused.
            if (was_holding && !holds) owed_stop = true;
            if (stopped) owed_stop = false;
            // Between ticks a stop may still be owed after a deadline has passed, but a tick must
            // settle it. A new arming does not cancel the debt.
            if (tick_now) {
                ASSERT_FALSE(owed_stop) << "seed " << seed << " step " << step << " no stop by the tick";
            }
            // Unlike the stop, this answer must be right at every step, even when time ran out and
            // no tick has come yet.
            ASSERT_EQ(service.phone_may_transmit(now), holds)
                << "seed " << seed << " step " << step << " after " << what << ": " << ::testing::PrintToString(describe(out))
                << " enabled " << model.enabled << " allow " << model.allow_tx << " account " << model.account_ok
                << " controller " << model.controller.value_or("-");
            // Keeps a lost arming lost: when remote transmit goes off and on again, the phone has
            // to arm anew.
            if (!holds) model.phone.reset();
            was_holding = holds;
        }
        // A run in which no call passed would have tested refusals alone.
        EXPECT_GT(passed_calls, 0) << "seed " << seed << " never reached a passing call";
    }
}

}  // namespace
}  // namespace wyr::remote
