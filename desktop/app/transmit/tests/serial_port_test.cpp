// The serial back end over a real port: our serial port code on one end of a socat
// pseudo-terminal pair, a simulated radio on the other.
#include <gtest/gtest.h>

#include <filesystem>

#include "serial_rig.hpp"
#include "simulated_radio.hpp"

namespace wyr::transmit {
namespace {

using testing::PtyPair;
using testing::SimulatedRadio;

// Gives each test a fresh pseudo-terminal pair. A skip or a failed assertion in SetUp keeps the
// test body from running, so the bodies can use pair_ without checking it.
class SerialPort : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PtyPair::socat_installed()) GTEST_SKIP() << "socat is not installed";
        pair_ = std::make_unique<PtyPair>();
        ASSERT_TRUE(pair_->ready()) << "socat made no pseudo-terminals";
    }

    // The address matches the simulated radio's default of 0x94. It is filled in for the text
    // dialects too, which lets one helper serve them all.
    CatConfig config_for(std::string kind) const {
        CatConfig config;
        config.kind = std::move(kind);
        config.serial_port = pair_->rig_end();
        config.civ_address = "94";
        config.baud = 38400;
        return config;
    }

    // A fixture member, so it outlives the radio and the rig that a test body holds as locals.
    std::unique_ptr<PtyPair> pair_;
};

// One row of the parameterised test: kind selects the rig under test, dialect makes the simulated
// radio speak the same language.
struct Dialect {
    const char* kind;
    qv::CatDialect dialect;
    const char* digital_mode;  // as the status shows it afterwards
};

class EveryDialect : public SerialPort, public ::testing::WithParamInterface<Dialect> {};

TEST_P(EveryDialect, FollowsTunesAndKeysTheRadio) {
    const Dialect& dialect = GetParam();
    // The radio must be running before the rig is made, because connecting already asks it for a
    // reply.
    SimulatedRadio radio(pair_->radio_end(), dialect.dialect);
    auto made = make_serial_rig(config_for(dialect.kind));
    ASSERT_TRUE(made.ok()) << made.error().text;
    auto& rig = *made.value();

    auto status = rig.read_status();
    ASSERT_TRUE(status.ok()) << status.error().text;
    EXPECT_EQ(status.value().freq_hz, 14'074'000u);
    EXPECT_FALSE(status.value().tx);
    // Only the end of the name is compared, as the text before the port differs between dialects.
    EXPECT_EQ(status.value().name.substr(status.value().name.size() - pair_->rig_end().size()),
              pair_->rig_end());

    ASSERT_TRUE(rig.set_freq(7'074'000).ok());
    ASSERT_TRUE(rig.set_mode_digital().ok());
    // Read before looking at the radio itself: the text dialects send no reply to a frequency
    // command, so only an answered read shows that it has been carried out.
    status = rig.read_status();
    ASSERT_TRUE(status.ok()) << status.error().text;
    EXPECT_EQ(radio.freq_hz, 7'074'000u);
    EXPECT_EQ(status.value().freq_hz, 7'074'000u);
    // The simulated Kenwood still reports plain USB with data on, hence the "USB" in its row
    // below.
    EXPECT_EQ(status.value().mode, dialect.digital_mode);

    // The radio takes commands in order, so once a read is answered the keying before it is in.
    ASSERT_TRUE(rig.set_ptt(true).ok());
    EXPECT_TRUE(rig.read_status().value().tx);
    EXPECT_TRUE(radio.transmitting);
    ASSERT_TRUE(rig.set_ptt(false).ok());
    EXPECT_FALSE(rig.read_status().value().tx);
    EXPECT_FALSE(radio.transmitting);
}

// The kind becomes the end of the test name, as in
// Radios/EveryDialect.FollowsTunesAndKeysTheRadio/icom, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Radios, EveryDialect,
                         ::testing::Values(Dialect{"icom", qv::CatDialect::icom, "DATA-U"},
                                           Dialect{"kenwood", qv::CatDialect::kenwood, "USB"},
                                           Dialect{"elecraft", qv::CatDialect::elecraft, "DATA-U"},
                                           Dialect{"yaesu", qv::CatDialect::yaesu, "DATA-U"},
                                           Dialect{"yaesu_legacy", qv::CatDialect::yaesu_legacy, "DATA-U"}),
                         [](const auto& info) { return std::string(info.param.kind); });

// Before each answer the rig hears its own frame and then three frames from station 98 that report
// 7,000,000 Hz. Taking one of those for the reply would show in the frequency check.
TEST_F(SerialPort, ACivBusThatEchoesAndCarriesOtherStations) {
    SimulatedRadio radio(pair_->radio_end(), qv::CatDialect::icom);
    radio.echoes = true;
    radio.foreign_frames = 3;
    auto made = make_serial_rig(config_for("icom"));
    ASSERT_TRUE(made.ok()) << made.error().text;
    auto tuned = made.value()->set_freq(21'074'000);
    ASSERT_TRUE(tuned.ok()) << tuned.error().text;
    auto status = made.value()->read_status();
    ASSERT_TRUE(status.ok()) << status.error().text;
    EXPECT_EQ(status.value().freq_hz, 21'074'000u);
    EXPECT_EQ(status.value().name, "Icom CI-V (address 94) on " + pair_->rig_end());

    // A radio at another address never answers this one.
    auto other = config_for("icom");
    // The radio drops a frame for another address before it echoes or sends foreign frames, so
    // this second rig hears nothing.
    other.civ_address = "0x98";
    EXPECT_EQ(make_serial_rig(other).error().text,
              "no reply from the radio (check the port, speed and CI-V address)");
}

TEST_F(SerialPort, AKenwoodThatChattersFallsSilentAndIsUnplugged) {
    SimulatedRadio radio(pair_->radio_end(), qv::CatDialect::kenwood);
    radio.unsolicited = true;
    radio.garbage = true;
    auto made = make_serial_rig(config_for("kenwood"));
    ASSERT_TRUE(made.ok()) << made.error().text;
    auto& rig = *made.value();
    // The noise and an unasked report of 3,573,000 Hz come ahead of the reply; this value shows
    // that neither was taken for it.
    EXPECT_EQ(rig.read_status().value().freq_hz, 14'074'000u);

    radio.silent = true;
    EXPECT_EQ(rig.read_status().error().text,
              "no reply from the radio (check the port, speed and CI-V address)");
    // The same rig object recovers as soon as the radio answers, without being opened again.
    radio.silent = false;
    EXPECT_EQ(rig.read_status().value().freq_hz, 14'074'000u);

    // With socat gone the port itself ends, which must be told apart from a radio that is merely
    // silent.
    pair_->stop();
    EXPECT_EQ(rig.read_status().error().text, "the serial port closed");
}

TEST_F(SerialPort, APortThatIsNotThereCannotBeOpened) {
    auto config = config_for("kenwood");
    config.serial_port = "/dev/ttyWYR-none";
    EXPECT_EQ(make_serial_rig(config).error().text,
              "cannot open /dev/ttyWYR-none: No such file or directory");
}

// The radio is made before the first count, so its own descriptor and thread are in both counts
// and cancel out. So does the descriptor that the directory iterator opens while it counts.
TEST_F(SerialPort, AHundredConnectionsLeaveNoDescriptorOrThread) {
    SimulatedRadio radio(pair_->radio_end(), qv::CatDialect::kenwood);
    const auto count = [](const char* folder) {
        return std::distance(std::filesystem::directory_iterator(folder), {});
    };
    const auto descriptors = count("/proc/self/fd");
    const auto threads = count("/proc/self/task");
    for (int i = 0; i < 100; ++i) {
        auto made = make_serial_rig(config_for("kenwood"));
        // The rig is destroyed at the end of each pass, so by then it must have released its
        // descriptors and ended any thread.
        ASSERT_TRUE(made.ok()) << i << ": " << made.error().text;
    }
    EXPECT_EQ(count("/proc/self/fd"), descriptors);
    EXPECT_EQ(count("/proc/self/task"), threads);
}

}  // namespace
}  // namespace wyr::transmit
