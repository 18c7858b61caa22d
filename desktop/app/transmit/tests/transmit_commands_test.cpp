// The rig and transmit commands as the page calls them, over a fake radio and sound card.
#include "transmit_subsystem.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "fake_audio.hpp"
#include "fake_rig.hpp"
#include "receive_test_support.hpp"
#include "test_support.hpp"

namespace wyr::transmit {
namespace {

using std::chrono::milliseconds;
using testing::FakeAudio;
using testing::FakeRigState;

// Keeps the paths given to open_file instead of launching anything, so a test can check what would
// have been opened; the other two calls succeed without a trace.
class OpenedFiles : public FileManager {
public:
    Result<> show_file(const std::filesystem::path&) override { return success(); }
    Result<> open_folder(const std::filesystem::path&) override { return success(); }
    Result<> open_file(const std::filesystem::path& file) override {
        opened.push_back(file);
        return success();
    }
    std::vector<std::filesystem::path> opened;
};

class TransmitCommands : public ::testing::Test {
protected:
    // Finds the command by name in the table and runs its handler directly. Arguments that do not
    // fit are thrown as ArgumentError, which becomes an invalid_argument failure here, so tests
    // read both kinds of refusal from one Result. An unknown name fails the test and still returns
    // a null value.
    Result<Json> call(const std::string& name, Json args = Json::object()) {
        for (const CommandSpec& spec : table) {
            if (spec.name != name) continue;
            try {
                return spec.handler(Args(name, std::move(args)), CallContext{events, "main"});
            } catch (const ArgumentError& refused) {
                return Result<Json>::failure(ErrorCode::invalid_argument, refused.what());
            }
        }
        ADD_FAILURE() << "no command " << name;
        return nullptr;
    }

    // Order matters: members are built from top to bottom and destroyed in reverse, so the radio,
    // events, audio and files exist before the subsystem that receives them and outlive it. The
    // table comes last because it is taken from the finished subsystem.
    wyr::testing::ScopedFolders folders;
    std::shared_ptr<FakeRigState> radio = std::make_shared<FakeRigState>();
    wyr::testing::RecordingEvents events;
    FakeAudio audio;
    OpenedFiles files;
    TransmitSubsystem transmit{events, audio, testing::fake_rigs(radio), files};
    CommandList table = transmit.commands();
};

TEST_F(TransmitCommands, ConnectReadsItsConfigurationAndAnswersTheFirstStatus) {
    // Before any connection the status still carries its full set of keys, with zero, false and
    // empty values.
    const auto status = call("cat_status");
    EXPECT_EQ(status.value(), Json::parse(R"({"connected":false,"online":false,"freq_hz":0,"mode":"",
                                               "tx":false,"name":"","detail":""})"));
    // The configuration may be an object or an array of fields in order. `kind` is required in
    // both forms, and an explicit null for `baud` is refused although leaving the key out is fine.
    const auto no_kind = call("cat_connect", {{"cfg", {{"poll_s", 1}}}});
    ASSERT_FALSE(no_kind.ok());
    EXPECT_EQ(no_kind.error().text, "invalid args `cfg` for command `cat_connect`: missing field `kind`");
    EXPECT_EQ(
        call("cat_connect", {{"cfg", Json::array()}}).error().text,
        "invalid args `cfg` for command `cat_connect`: invalid length 0, expected struct CatConfig with at "
        "least 1 elements");
    EXPECT_EQ(call("cat_connect", {{"cfg", {{"kind", "rigctld"}, {"baud", nullptr}}}}).error().text,
              "invalid args `cfg` for command `cat_connect`: invalid type: null, expected u32");

    // Array form: kind, host and port by position, with the remaining fields left to their
    // defaults.
    const auto connected = call("cat_connect", {{"cfg", Json::array({"rigctld", "localhost", 4533})}});
    ASSERT_TRUE(connected.ok()) << connected.error().text;
    EXPECT_EQ(connected.value()["freq_hz"], 14074000);
    EXPECT_EQ(connected.value()["name"], "fake rig");
    EXPECT_TRUE(transmit.cat().is_connected());
    EXPECT_EQ(call("cat_set_freq", {{"hz", 7074000}}).value(), nullptr);
    // The fraction is refused while the argument is read, so the radio never hears of it: the list
    // of sent commands below holds just the whole-number frequency and the mode change.
    EXPECT_EQ(call("cat_set_freq", {{"hz", 7074000.5}}).error().text,
              "invalid args `hz` for command `cat_set_freq`: invalid type: floating point `7074000.5`, "
              "expected u64");
    EXPECT_EQ(call("cat_set_mode_digital").value(), nullptr);
    EXPECT_EQ(radio->sent(), (std::vector<std::string>{"F 7074000", "M digital"}));
    EXPECT_EQ(call("cat_disconnect").value(), nullptr);
    EXPECT_EQ(call("cat_set_mode_digital").error().text, kRigNotConnected);
}

TEST_F(TransmitCommands, ThePttTestHoldsAtMostThreeSecondsAndNeverDuringATransmission) {
    const Result<Json> unconnected = call("cat_ptt_test", {{"ms", 100}});
    EXPECT_EQ(unconnected.error().text, kRigNotConnected);
    EXPECT_EQ(unconnected.error().code, ErrorCode::offline);
    ASSERT_TRUE(call("cat_connect", {{"cfg", {{"kind", "icom"}, {"poll_s", 30}}}}).ok());
    // A hold of 0 ms still keys and releases, giving the first two changes; the 5000 ms request
    // gives the other two. The second hold therefore runs from ptt[2] to ptt[3], and must come out
    // at 3000 ms rather than 5000, with up to 500 ms allowed for scheduling.
    EXPECT_EQ(call("cat_ptt_test", {{"ms", 0}}).value(), nullptr);
    EXPECT_EQ(call("cat_ptt_test", {{"ms", 5000}}).value(), nullptr);
    const auto ptt = radio->ptt_changes();
    ASSERT_EQ(ptt.size(), 4u);
    const auto held = std::chrono::duration_cast<milliseconds>(ptt[3].at - ptt[2].at);
    EXPECT_GE(held.count(), 3000);
    EXPECT_LT(held.count(), 3500);
    EXPECT_FALSE(call("cat_ptt_test", {{"ms", -1}}).ok());

    // The transmission counts as running as soon as tx_start returns, so the test right after it
    // is refused as busy.
    ASSERT_TRUE(call("tx_start", {{"req", {{"freq_hz", 1000}, {"level", 10}, {"tune_s", 1}}}}).ok());
    const Result<Json> while_sending = call("cat_ptt_test", {{"ms", 100}});
    EXPECT_EQ(while_sending.error().text, kPttTestWhileTransmitting);
    EXPECT_EQ(while_sending.error().code, ErrorCode::busy);
    EXPECT_EQ(call("tx_halt").value(), nullptr);
    // tx_halt may answer before the transmission has wound down, so the end is waited for rather
    // than checked at once.
    EXPECT_TRUE(testing::eventually([&] { return !transmit.transmitting(); }, milliseconds(3000)));
}

TEST_F(TransmitCommands, TxStartRefusesWhatCannotBeSent) {
    // No rig was connected in this test, so asking for keying by "cat" is refused at the start and
    // not later at keying time.
    EXPECT_EQ(call("tx_start", {{"req", {{"freq_hz", 1500}, {"level", 50}, {"ptt", "cat"}, {"tune_s", 5}}}})
                  .error()
                  .text,
              kCatPttWithoutRig);
    EXPECT_EQ(call("tx_start", {{"req", {{"freq_hz", 1500}}}}).error().text,
              "invalid args `req` for command `tx_start`: missing field `level`");
    EXPECT_EQ(call("tx_start").error().text,
              "invalid args `req` for command `tx_start`: command tx_start missing "
              "required key req");
    // Halting with nothing running is a success, not an error.
    EXPECT_EQ(call("tx_halt").value(), nullptr);
}

TEST_F(TransmitCommands, TheRadioReportIsSavedWithTheCatLogAndOpened) {
    ASSERT_TRUE(call("cat_connect", {{"cfg", {{"kind", "rigctld"}, {"poll_s", 30}}}}).ok());
    // The command answers the path of the file it wrote, and that same path must be the single one
    // handed to the file manager.
    const auto saved = call("rig_log_export", {{"settingsSummary", "connection=rigctld"}});
    ASSERT_TRUE(saved.ok()) << saved.error().text;
    const std::filesystem::path path = saved.value().get<std::string>();
    EXPECT_EQ(path.parent_path().filename(), "QuorvaneHamRadio");
    EXPECT_TRUE(path.filename().string().starts_with("diagnostics_"));
    ASSERT_EQ(files.opened, std::vector<std::filesystem::path>{path});
    std::ifstream file(path);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(text.starts_with("decoder 1.3.10 diagnostic log\n"));
    // The summary from the caller appears word for word between the two headings.
    EXPECT_NE(text.find("Settings:\nconnection=rigctld\n\nLog:\n"), std::string::npos);
    EXPECT_NE(text.find("  connected: fake rig online=true"), std::string::npos);
    EXPECT_NE(text.find("\n\nRadio state now: \n\nProgram log (last 300 lines):\n"), std::string::npos);
    EXPECT_FALSE(call("rig_log_export", {{"settingsSummary", 5}}).ok());
}

TEST_F(TransmitCommands, SerialPortsAreListedAsAnArray) {
    // Checks the shape alone, since the ports differ from machine to machine and there may be
    // none.
    EXPECT_TRUE(call("list_serial_ports").value().is_array());
}

TEST_F(TransmitCommands, ShutdownHaltsFirstThenUnkeysWithinItsShare) {
    const auto steps = transmit.shutdown_steps();
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].phase, ShutdownPhase::halt_transmission);
    EXPECT_EQ(steps[1].phase, ShutdownPhase::unkey);
    EXPECT_EQ(steps[1].wait_at_most, kShutdownUnkeyWait);
    // The unkey step needs a connected rig to talk to. It is run by itself, without the halt step,
    // and sends "T 0" even though nothing was keyed, so the release does not depend on a
    // transmission being known.
    ASSERT_TRUE(call("cat_connect", {{"cfg", {{"kind", "rigctld"}, {"poll_s", 30}}}}).ok());
    steps[1].run();
    EXPECT_EQ(radio->sent(), std::vector<std::string>{"T 0"});
}

}  // namespace
}  // namespace wyr::transmit
