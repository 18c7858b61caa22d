// The transmitter's own check of a transmission started for a phone: refused unless the guard
// is armed now, and halted by the tick's disarm without the page.
#include "phone_test_support.hpp"

#include "corrected_clock.hpp"
#include "fake_audio.hpp"
#include "fake_rig.hpp"
#include "peer_process.hpp"
#include "rigctld_rig.hpp"
#include "tx.hpp"

namespace wyr::phone {
namespace {

using namespace std::chrono_literals;
using remote::LinkState;
using remote::LinkStateKind;
using transmit::testing::eventually;

std::int64_t system_now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Moves the corrected clock so that the next FT8 boundary is `before` away.
void boundary_in(std::chrono::milliseconds before) {
    // Slots are 15 s long. At 1,000,000 ms the division gives 66, plus 2 is 68, so the boundary is
    // 1,020,000 ms; with `before` at 200 ms the corrected clock is set to read 1,019,800. Taking
    // the slot after the next keeps the offset positive, since that boundary is more than 15 s
    // ahead.
    const std::int64_t boundary = (system_now_us() / 1000 / 15000 + 2) * 15000;
    set_clock_offset_us((boundary - before.count()) * 1000 - system_now_us());
}

// The two kinds of request differ in `from_phone` alone, so a different answer from the
// transmitter comes from that mark.
transmit::TxRequest phone_tune(bool from_phone) {
    transmit::TxRequest request;
    request.freq_hz = 1000;
    request.level = 50;
    request.tune_s = 5.0;
    request.ptt = "cat";
    request.from_phone = from_phone;
    return request;
}

// The transmitter uses `cat` and `audio`, and `cat` uses the log and the events, so each is
// declared after what it refers to and is destroyed before it.
struct PhoneTransmit : ::testing::Test {
    testing::Harness h;
    std::shared_ptr<transmit::testing::FakeRigState> radio = std::make_shared<transmit::testing::FakeRigState>();
    transmit::CatLog log{[] { return std::int64_t{0}; }};
    transmit::testing::FakeAudio audio;
    transmit::Cat cat{h.events, log, transmit::testing::fake_rigs(radio)};
    transmit::Tx tx{h.events, cat, audio};

    PhoneTransmit() {
        transmit::CatConfig config;
        config.kind = "rigctld";
        config.poll_s = 30;
        EXPECT_TRUE(cat.connect(config, "/tmp/bridge").ok());
        // The gate asks the record at the time of the start and keeps no copy of an earlier
        // answer.
        tx.set_phone_gate([this] { return h.app->phone_may_transmit(); });
        // This is how a disarm reaches the transmitter: the tick's stop output calls the harness's
        // halt, which counts it and then runs this.
        h.on_halt = [this] { tx.halt(); };
        boundary_in(200ms);
    }
    ~PhoneTransmit() override {
        // The transmission is stopped while the members it uses still exist. The clock offset is
        // set through free functions and outlives the fixture, so it is cleared for the tests that
        // follow.
        tx.halt();
        clear_clock_offset();
    }
    // The last change decides; an empty list means that the radio was never keyed.
    bool keyed() const {
        const auto changes = radio->ptt_changes();
        return !changes.empty() && changes.back().on;
    }
    // Walks the record through what comes before an arming: saved identity, remote use and
    // transmitting allowed, station ready, link active, and then the phone's own command.
    void arm() {
        h.app->locked([&](WyrAppRecord& r) {
            // Comes first because loading resets the service, which would undo the settings below.
            h.app->load_saved(r);
            (void)r.service.configure_remote(true, true, 300);
            r.service.set_station(true, true);
            (void)r.service.set_link_state(LinkState{LinkStateKind::active, {}});
            (void)r.service.handle_phone_command(h.now(), remote::CommandSource::phone, "app-1",
                                                 remote::from_phone::ArmTx{1, 60});
        });
    }
};

TEST_F(PhoneTransmit, NotArmedThePhonesTransmissionIsRefusedAndTheOperatorsGoesAhead) {
    // The refusal is the answer of `start` itself, so the radio's list can be checked at once
    // without waiting.
    const Result<> refused = tx.start(phone_tune(true));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text, transmit::kPhoneTxNotArmed);
    EXPECT_TRUE(radio->ptt_changes().empty());
    // The guard is still not armed here; it does not bind a request that is not marked as the
    // phone's.
    ASSERT_TRUE(tx.start(phone_tune(false)).ok());
    EXPECT_TRUE(eventually([&] { return keyed(); }, 5000ms));
}

TEST_F(PhoneTransmit, ArmedItKeysAndTheTicksDisarmUnkeysItWithoutThePage) {
    arm();
    ASSERT_TRUE(tx.start(phone_tune(true)).ok());
    ASSERT_TRUE(eventually([&] { return keyed(); }, 5000ms));
    // One millisecond past six seconds of silence, so the test does not depend on what happens
    // exactly at the limit.
    h.advance(6s + 1ms);  // the phone went quiet
    // No tick thread runs in this harness, so this one pass is what disarms, and the halt count
    // can be compared with exactly 1.
    h.app->tick_pass();
    EXPECT_EQ(h.halts, 1);
    EXPECT_TRUE(eventually([&] { return !keyed() && !tx.transmitting(); }, 5000ms));
    // Disarmed, the next one is refused at the transmitter whatever the page asks.
    EXPECT_FALSE(tx.start(phone_tune(true)).ok());
}

// No tick pass runs here, so the service still holds the arming. The gate hands the current time
// to the service, which judges the age of the arming by it.
TEST_F(PhoneTransmit, AnArmingPastItsLimitsRefusesEvenBeforeTheTickHasSeenIt) {
    arm();
    h.advance(6s + 1ms);
    EXPECT_FALSE(tx.start(phone_tune(true)).ok());
    EXPECT_TRUE(radio->ptt_changes().empty());
}

// The same path as with the fake radio, but over a real connection to a rigctld process, with the
// result read back by a second client.
TEST(PhoneTransmitRigctld, TheDisarmOfTheTickUnkeysARealRigctld) {
    transmit::testing::Rigctld rigctld;
    ASSERT_TRUE(rigctld.ready());
    testing::Harness h;
    transmit::CatLog log{[] { return std::int64_t{0}; }};
    transmit::testing::FakeAudio audio;
    // Without the fake radios as a third argument, Cat makes its own connection.
    transmit::Cat cat{h.events, log};
    transmit::CatConfig config;
    config.kind = "rigctld";
    config.rigctld_port = rigctld.port;
    config.poll_s = 30;
    ASSERT_TRUE(cat.connect(config, h.folder.path).ok());
    transmit::Tx tx{h.events, cat, audio};
    tx.set_phone_gate([&] { return h.app->phone_may_transmit(); });
    h.on_halt = [&] { tx.halt(); };
    // A second client reads the radio's push-to-talk, as an operator's meter would.
    auto watcher = transmit::connect_rigctld("127.0.0.1", rigctld.port, std::chrono::seconds(3));
    ASSERT_TRUE(watcher.ok()) << watcher.error().text;
    // A status that cannot be read counts as not keyed.
    const auto keyed = [&rig = *watcher.value()] {
        auto status = rig.read_status();
        return status.ok() && status.value().tx;
    };
    h.app->locked([&](WyrAppRecord& r) {
        h.app->load_saved(r);
        (void)r.service.configure_remote(true, true, 300);
        // Whether a rig is connected comes from Cat's own snapshot here, so the arming rests on
        // the real connection.
        r.service.set_station(cat.status_snapshot().connected, true);
        (void)r.service.set_link_state(LinkState{LinkStateKind::active, {}});
        (void)r.service.handle_phone_command(h.now(), remote::CommandSource::phone, "app-1",
                                             remote::from_phone::ArmTx{1, 60});
    });
    // Set just before the start: the connections above take time, and a boundary 200 ms away could
    // pass meanwhile.
    boundary_in(200ms);
    ASSERT_TRUE(tx.start(phone_tune(true)).ok());
    ASSERT_TRUE(eventually(keyed, 5000ms));
    h.advance(6s + 1ms);
    h.app->tick_pass();
    EXPECT_TRUE(eventually([&] { return !keyed(); }, 3000ms));
    // There is no fixture here to do it, so the test itself stops the transmission and then puts
    // the clock back.
    tx.halt();
    clear_clock_offset();
}

}  // namespace
}  // namespace wyr::phone
