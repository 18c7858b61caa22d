/*
 * Checks the serial rig against scripted bytes and recorded control lines, with no real port.
 * FakePorts supplies the opener that make_serial_rig calls, keeps the settings it was asked for,
 * and leaves the test references to the stream and lines after the rig has taken them over.
 * Replies must be queued with arrive() before the call that reads them, and connecting already
 * uses up one round. Tests that check what was sent therefore clear the record after connecting.
 * The last test swaps in a stream that breaks at a chosen step.
 */
#include "serial_rig.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "breaking_stream.hpp"
#include "cat_breaks.hpp"
#include "scripted_stream.hpp"
#include "wyr/wire/rig_protocol.hpp"

namespace wyr::transmit {
namespace {

using wire::testing::BreakingStream;
using wire::testing::ScriptedStream;

// Lines that record what was set, and refuse when told to.
struct RecordingLines : SerialLines {
    Result<> set_line(Line line, bool asserted) override {
        // A refusal returns before the level is stored, so the recorded line stays as it was.
        if (!refusal.empty()) return Result<>::failure(ErrorCode::io, refusal);
        (line == Line::rts ? rts : dtr) = asserted;
        return success();
    }
    bool rts = false;
    bool dtr = false;
    std::string refusal;
};

// An opener that hands out one scripted port and remembers how it was asked to open it.
struct FakePorts {
    // The returned function keeps a pointer to this object, which must therefore stay in place
    // while the opener is in use. The stream and lines are moved out on success, so one FakePorts
    // is good for one opened port.
    SerialPortOpener opener() {
        return [this](const SerialSettings& settings) -> std::variant<OpenSerialPort, SerialOpenError> {
            // Recorded before the error is returned, so refused openings can be inspected as well.
            asked.push_back(settings);
            if (error) return *error;
            OpenSerialPort port;
            port.stream = std::move(stream_owner);
            port.lines = std::move(lines_owner);
            return port;
        };
    }
    std::unique_ptr<ScriptedStream> stream_owner = std::make_unique<ScriptedStream>();
    std::unique_ptr<RecordingLines> lines_owner = std::make_unique<RecordingLines>();
    // Moving the owner does not move the object, so these references keep working once the rig
    // holds it, for as long as the rig keeps it alive. They must be declared after the owners,
    // since members are initialised in order.
    ScriptedStream& stream = *stream_owner;
    RecordingLines& lines = *lines_owner;
    std::optional<SerialOpenError> error;
    std::vector<SerialSettings> asked;
};

// Eleven digits of frequency (14,074,000 Hz), fifteen filler characters, then 0 for receiving and
// 2 for USB. Since it says receiving, a tx of true in a test that uses it must come from somewhere
// else.
const std::string kKenwoodIf = "IF00014074000" + std::string(15, '0') + "02" + "0000;";

CatConfig serial_config(std::string kind, std::string port = "/dev/ttyUSB0") {
    CatConfig config;
    config.kind = std::move(kind);
    config.serial_port = std::move(port);
    return config;
}

// The first case has both a blank port and a bad address, which fixes the order: the port is
// complained about first. E0 is valid hex but refused; it is the address that the radio's replies
// in these tests are sent to. "Icom" shows that the kind is case-sensitive.
TEST(SerialRig, ConfigurationErrorsComeBeforeThePortIsTouched) {
    struct Case {
        std::string kind, port, civ_address, error;
    };
    const Case cases[] = {
        {"icom", "   ", "zz", "Choose the radio's serial (COM) port in Settings, Radio."},
        {"kenwood", "", "", "Choose the radio's serial (COM) port in Settings, Radio."},
        {"yaesu_legacy", "\t", "", "Choose the radio's serial (COM) port in Settings, Radio."},
        {"icom", "/dev/ttyUSB0", "E0",
         "Enter the radio's CI-V address as two hex digits, for example 94 for an IC-7300."},
        {"icom", "/dev/ttyUSB0", "",
         "Enter the radio's CI-V address as two hex digits, for example 94 for an IC-7300."},
        {"Icom", "/dev/ttyUSB0", "94", "unknown CAT type 'Icom'"},
    };
    for (const auto& c : cases) {
        FakePorts ports;
        auto config = serial_config(c.kind, c.port);
        config.civ_address = c.civ_address;
        auto made = make_serial_rig(config, ports.opener());
        ASSERT_FALSE(made.ok()) << c.kind;
        EXPECT_EQ(made.error().text, c.error);
        // An empty list proves that the opener was never called.
        EXPECT_TRUE(ports.asked.empty());
    }
}

// The speed is held between 300 and 921,600: 0 opens at 300, 2,000,000 at 921,600, and 38,400
// passes unchanged.
TEST(SerialRig, OpensTheTrimmedPortAtTheClampedSpeedWithTheDialectsStopBits) {
    struct Case {
        std::string kind;
        std::uint32_t baud, opened_at;
        int stop_bits;
    };
    const Case cases[] = {
        {"kenwood", 0, 300, 1}, {"kenwood", 2'000'000, 921'600, 1}, {"yaesu_legacy", 38400, 38400, 2}};
    for (const auto& c : cases) {
        FakePorts ports;
        // The opener refuses on purpose: the settings are recorded by then, and no radio has to be
        // scripted.
        ports.error = SerialOpenError{SerialOpenError::Step::open, "No such file or directory"};
        auto config = serial_config(c.kind, " /dev/ttyUSB0 ");
        config.baud = c.baud;
        auto made = make_serial_rig(config, ports.opener());
        // The message quotes the port as configured, spaces included, while the opener below
        // receives the trimmed name.
        EXPECT_EQ(made.error().text, "cannot open  /dev/ttyUSB0 : No such file or directory");
        ASSERT_EQ(ports.asked.size(), 1u);
        EXPECT_EQ(ports.asked[0].name, "/dev/ttyUSB0");
        EXPECT_EQ(ports.asked[0].baud, c.opened_at);
        EXPECT_EQ(ports.asked[0].stop_bits, c.stop_bits);
        EXPECT_EQ(ports.asked[0].timeout, std::chrono::milliseconds(500));
    }
    FakePorts ports;
    // The failed step picks the verb of the message, "share" here instead of "open".
    ports.error = SerialOpenError{SerialOpenError::Step::share, "Too many open files"};
    EXPECT_EQ(make_serial_rig(serial_config("yaesu"), ports.opener()).error().text,
              "cannot share /dev/ttyUSB0: Too many open files");
}

// The port opens but no bytes are queued, so the failure comes from the probe and not from the
// opener.
TEST(SerialRig, ASilentRadioFailsTheConnection) {
    FakePorts ports;
    auto made = make_serial_rig(serial_config("kenwood"), ports.opener());
    EXPECT_EQ(made.error().text, "no reply from the radio (check the port, speed and CI-V address)");
}

TEST(SerialRig, TheStatusCarriesTheRigNameAndTheReading) {
    FakePorts ports;
    // The length is given because the frame contains zero bytes, at which a plain literal would be
    // cut short. The frequency is BCD with the lowest pair first: 00 40 07 14 00 reads backwards
    // as 0014074000, or 14,074,000 Hz.
    ports.stream.arrive(std::string("\xFE\xFE\xE0\x94\x03\x00\x40\x07\x14\x00\xFD", 11));
    auto config = serial_config("icom", "COM3");
    config.civ_address = "0x94";
    auto made = make_serial_rig(config, ports.opener());
    ASSERT_TRUE(made.ok()) << made.error().text;
    auto& rig = *made.value();
    // Only the frequency is answered. The read still succeeds, with an empty mode and tx false in
    // the expected status.
    ports.stream.arrive(std::string("\xFE\xFE\xE0\x94\x03\x00\x40\x07\x07\x00\xFD", 11));
    auto status = rig.read_status();
    ASSERT_TRUE(status.ok()) << status.error().text;
    EXPECT_EQ(status.value(),
              (RigStatus{true, true, 7'074'000, "", false, "Icom CI-V (address 94) on COM3", ""}));
    EXPECT_EQ(rig.diagnostics(true), "");
}

// Keyed by a line, the radio transmits whatever its own report says.
TEST(SerialRig, PushToTalkByRtsOrDtrDrivesTheLineAndShowsInTheStatus) {
    for (std::string line : {"rts", "dtr"}) {
        FakePorts ports;
        ports.stream.arrive(kKenwoodIf);
        auto config = serial_config("kenwood");
        config.serial_ptt = line;
        auto made = make_serial_rig(config, ports.opener());
        ASSERT_TRUE(made.ok()) << made.error().text;
        auto& rig = *made.value();
        // Forgets what connecting sent, so the check below sees only what set_ptt writes.
        ports.stream.sent.clear();

        ASSERT_TRUE(rig.set_ptt(true).ok());
        EXPECT_EQ(line == "rts" ? ports.lines.rts : ports.lines.dtr, true);
        EXPECT_EQ(ports.stream.sent, "");  // no CAT command
        ports.stream.arrive(kKenwoodIf);
        // The queued report says receiving, so this true comes from the keyed line.
        EXPECT_TRUE(rig.read_status().value().tx);

        ports.lines.refusal = "Inappropriate ioctl for device";
        auto refused = rig.set_ptt(false);
        EXPECT_EQ(refused.error().text, (line == "rts" ? "RTS: " : "DTR: ") + ports.lines.refusal);
        ports.stream.arrive(kKenwoodIf);
        // The status must follow the line's real level and not the last request, or a radio still
        // on the air would be shown as receiving.
        EXPECT_TRUE(rig.read_status().value().tx) << "a refused unkey leaves the line keyed";

        ports.lines.refusal.clear();
        ASSERT_TRUE(rig.set_ptt(false).ok());
        ports.stream.arrive(kKenwoodIf);
        EXPECT_FALSE(rig.read_status().value().tx);
    }
}

// The rig connection raises ptt_waiting while a push-to-talk command waits for the radio.
TEST(SerialRig, AStatusReadGivesWayToAWaitingPushToTalkCommand) {
    FakePorts ports;
    // The three replies that connecting needs, queued as a single chunk; the rig has to split them
    // at the semicolons.
    ports.stream.arrive("FA014074000;MD02;TX0;");
    auto made = make_serial_rig(serial_config("yaesu"), ports.opener());
    ASSERT_TRUE(made.ok()) << made.error().text;
    auto& rig = *made.value();
    auto control = std::make_shared<PollControl>();
    // Attached after connecting, so the control has no part in the probe.
    rig.attach_poll_control(control);
    ports.stream.sent.clear();

    control->ptt_waiting = 1;
    // The read gives up before it writes anything, which leaves the port free for the keying
    // command. set_ptt itself is not held back by the flag.
    EXPECT_EQ(rig.read_status().error().text, wire::kPollYieldedText);
    EXPECT_EQ(ports.stream.sent, "");
    EXPECT_TRUE(rig.set_ptt(true).ok());
    EXPECT_EQ(ports.stream.sent, "TX1;");

    control->ptt_waiting = 0;
    ports.stream.sent.clear();
    ports.stream.arrive("FA014074000;MD02;TX1;");
    EXPECT_TRUE(rig.read_status().value().tx);
    EXPECT_EQ(ports.stream.sent, "FA;MD0;TX;") << "the transmit-state query is still asked";
}

TEST(SerialRig, AnyOtherPttChoiceKeysByCatCommand) {
    FakePorts ports;
    ports.stream.arrive(kKenwoodIf);
    auto config = serial_config("kenwood");
    // Only the lower-case "rts" and "dtr" select a line, so this spelling falls back to the CAT
    // command.
    config.serial_ptt = "RTS";
    auto made = make_serial_rig(config, ports.opener());
    ASSERT_TRUE(made.ok());
    ports.stream.sent.clear();
    ASSERT_TRUE(made.value()->set_ptt(true).ok());
    EXPECT_EQ(ports.stream.sent, "TX;");
    EXPECT_FALSE(ports.lines.rts);
}

// The cable is pulled at each write and each read of connecting (the probe and the first status)
// and of the first poll, for each kind of framing.
TEST(SerialRig, ACablePulledAtAnyStepLeavesTheRigConnectionConsistent) {
    struct Case {
        std::string kind;
        // Kept in the order in which the rig asks, because the scripted stream knows nothing of
        // the questions.
        std::vector<std::string> one_read;  // the replies to one status read, one chunk each
        // Where the mode has a reply of its own, a reading without a mode is listed too, for a
        // cable pulled after the frequency was read. Kenwood and yaesu_legacy get both in one
        // reply and so have a single reading.
        std::vector<RigStatus> readings;
    };
    const auto reading = [](std::string name, std::string mode) {
        return RigStatus{true, true, 14'074'000, std::move(mode), false, name + " on /dev/ttyUSB0", ""};
    };
    const std::string civ_name = "Icom CI-V (address 94)";
    // In the yaesu_legacy row, 01 40 74 00 is the frequency in tens of hertz with the highest pair
    // first, 1,407,400 or 14,074,000 Hz, and the final 01 is the mode.
    const Case cases[] = {
        {"icom",
         {std::string("\xFE\xFE\xE0\x94\x03\x00\x40\x07\x14\x00\xFD", 11), "\xFE\xFE\xE0\x94\x04\x01\x01\xFD",
          std::string("\xFE\xFE\xE0\x94\x1A\x06\x00\xFD", 8),
          std::string("\xFE\xFE\xE0\x94\x1C\x00\x00\xFD", 8)},
         {reading(civ_name, "USB"), reading(civ_name, "")}},
        {"kenwood", {kKenwoodIf}, {reading("Kenwood CAT", "USB")}},
        {"yaesu", {"FA014074000;", "MD02;", "TX0;"}, {reading("Yaesu CAT", "USB"), reading("Yaesu CAT", "")}},
        {"yaesu_legacy",
         {std::string("\x01\x40\x74\x00\x01", 5), "\x80"},
         {reading("Yaesu CAT (FT-817/857/897)", "USB")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // Held outside the builder because the rig's stream is built on this script and is still
        // in use after the builder has returned.
        std::unique_ptr<ScriptedStream> script;
        testing::LinkBreaks breaks;
        // Makes a new script and rig for the given step, so that no break carries over into the
        // next.
        breaks.build = [&](int step) {
            script = std::make_unique<ScriptedStream>();
            // Three rounds: the probe, the first status and one poll.
            for (int read = 0; read < 3; ++read) {
                for (const auto& reply : c.one_read) script->arrive(reply);
            }
            auto config = serial_config(c.kind);
            config.civ_address = "94";
            return make_serial_rig(config, [&, step](const SerialSettings&) {
                OpenSerialPort port;
                port.stream = std::make_unique<BreakingStream>(
                    *script, step, wire::StreamFailure::Kind::closed, BreakingStream::Lasting::for_good);
                port.lines = std::make_unique<RecordingLines>();
                return std::variant<OpenSerialPort, SerialOpenError>(std::move(port));
            });
        };
        // Each reply is one read, and each asks one write: the probe, the first status, one poll.
        breaks.steps = 3 * 2 * static_cast<int>(c.one_read.size());
        // Must match the text that a closed stream produces; a timeout message, for instance, does
        // not count as the break.
        breaks.is_break_text = [](const std::string& text) { return text == "the serial port closed"; };
        breaks.readings = c.readings;
        testing::expect_a_consistent_cat_at_every_break(breaks);
    }
}

}  // namespace
}  // namespace wyr::transmit
