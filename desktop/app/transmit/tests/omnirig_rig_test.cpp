#include "omnirig_rig.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cat_breaks.hpp"
#include "resource_counts.hpp"

namespace wyr::transmit {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A folder of stand-ins for PowerShell: small shell programs that speak the bridge's line
// protocol (or fail to), each writing its pid, arguments and requests beside itself.
class FakeBridges : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ =
            fs::temp_directory_path() / ("wyr_omnirig_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "bridge");
    }
    void TearDown() override { fs::remove_all(folder_); }

    // A program whose answer to each request is given by the case lines of a shell `case`.
    std::string program(const std::string& name, const std::string& answers) {
        const auto path = folder_ / (name + ".sh");
        std::ofstream(path) << "#!/bin/bash\n"
                               "here=$(dirname \"$0\")\n"
                               "echo $$ > \"$here/"
                            << name << ".pid\"\nprintf '%s\\n' \"$@\" > \"$here/" << name
                            << ".args\"\n"
                               "while IFS= read -r line; do\n"
                               "  echo \"$line\" >> \"$here/"
                            << name << ".requests\"\n"
                            << "  case \"$line\" in\n"
                            << answers << "\n  esac\ndone\n";
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }
    std::string requests(const std::string& name) { return read_file(folder_ / (name + ".requests")); }
    pid_t pid_of(const std::string& name) { return std::stoi(read_file(folder_ / (name + ".pid"))); }

    // Short waits, so a bridge that is slow on purpose costs little; INIT has room for a shell
    // that starts slowly on a loaded machine.
    Result<std::unique_ptr<RigBackend>> connect(const std::vector<std::string>& programs,
                                                std::uint8_t rig = 1,
                                                wire::OmniRigBridgeClient::Waits waits = {300ms, 1500ms}) {
        CatConfig config{.kind = "omnirig"};
        config.omnirig_rig = rig;
        return connect_omnirig_bridge(config, folder_ / "bridge", programs, waits);
    }

    fs::path folder_;
};

const std::string kRadio =
    "    INIT*) echo 'OK IC-7300' ;;\n"
    "    STAT) echo 'STAT 4 14074000 33554432 2097152 Rig_is_online' ;;\n"
    "    QUIT) exit 0 ;;\n"
    "    *) echo OK ;;";

TEST_F(FakeBridges, OnThisPlatformTheKindSaysOmniRigNeedsWindows) {
    auto made = make_omnirig_bridge(CatConfig{.kind = "omnirig"}, folder_ / "bridge");
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().text,
              "OmniRig is only available on Windows; use rigctld or FLRig (Settings > Radio & PTT).");
}

TEST_F(FakeBridges, TheBridgeRunsTheScriptAndCarriesEachRequest) {
    const auto bridge = program("bridge", kRadio);
    auto made = connect({bridge}, 5);
    ASSERT_TRUE(made.ok()) << made.error().text;
    auto rig = std::move(made).value();
    auto status = rig->read_status();
    ASSERT_TRUE(status.ok()) << status.error().text;
    EXPECT_EQ(status.value(),
              (RigStatus{true, true, 14'074'000, "USB", false, "OmniRig rig 2 IC-7300", "Rig is online"}));
    EXPECT_TRUE(rig->set_freq(7'074'000).ok());
    EXPECT_TRUE(rig->set_mode_digital().ok());
    EXPECT_TRUE(rig->set_ptt(true).ok());
    EXPECT_TRUE(rig->set_ptt(false).ok());
    const pid_t pid = pid_of("bridge");
    rig.reset();

    // Rig numbers above 2 select rig 2; the process is gone once the back end is. Whether the
    // bridge wrote down the QUIT it was sent before it was ended depends on the machine's pace.
    std::string carried = requests("bridge");
    if (carried.ends_with("QUIT\n")) carried.resize(carried.size() - 5);
    EXPECT_EQ(carried, "INIT 2\nSTAT\nFREQ 7074000\nMODE 134217728\nPTT 1\nPTT 0\n");
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    const auto script = folder_ / "bridge" / "omnirig_bridge.ps1";
    EXPECT_EQ(
        read_file(folder_ / "bridge.args"),
        "-NoLogo\n-NoProfile\n-NonInteractive\n-ExecutionPolicy\nBypass\n-File\n" + script.string() + "\n");
    EXPECT_NE(read_file(script).find("OmniRig.OmniRigX"), std::string::npos);
}

TEST_F(FakeBridges, EachProgramIsTriedInTurnAndTheLastErrorIsReported) {
    struct Case {
        const char* name;
        std::string answers;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"slow", "    INIT*) sleep 2; echo OK ;;", "no answer from the bridge to 'INIT'"},
        {"refusing", "    INIT*) echo 'ERR Class not registered' ;;", "OmniRig: Class not registered"},
        {"odd", "    INIT*) echo 'HELLO there' ;;", "OmniRig bridge said: HELLO there"},
        {"leaving", "    *) exit 1 ;;", "no answer from the bridge to 'INIT'"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto failing = program(test.name, test.answers);
        auto made = connect({failing});
        ASSERT_FALSE(made.ok());
        EXPECT_EQ(made.error().text, test.error);
        // A failed start leaves no process behind.
        EXPECT_EQ(::kill(pid_of(test.name), 0), -1);

        // With a working program next, the bridge starts on it.
        auto fallback = connect({failing, program("radio", kRadio)});
        EXPECT_TRUE(fallback.ok()) << fallback.error().text;
    }
    auto missing = connect({(folder_ / "no-such-program").string()});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text,
              "cannot start " + (folder_ / "no-such-program").string() + ": No such file or directory");
}

TEST_F(FakeBridges, ABridgeThatGoesAwayOrAnswersLateNeverMisleads) {
    // The late answer to FREQ waits for the test to release it and is marked once written, and
    // the test waits for the bridge's exit, so no step depends on the machine's pace. Only the
    // time-out to FREQ is real time; the replies that must come in time have a second.
    const auto release = folder_ / "release";
    ASSERT_EQ(::mkfifo(release.c_str(), 0600), 0);
    const auto bridge = program("bridge",
                                "    INIT*) echo 'OK IC-705' ;;\n"
                                "    FREQ*) read -r _ < \"$here/release\"; echo OK; : > \"$here/late\" ;;\n"
                                "    PTT*) echo 'ERR PTT is not configured' ;;\n"
                                "    STAT) echo 'STAT 4 abc 0 0' ;;\n"
                                "    MODE*) exit 0 ;;");
    auto made = connect({bridge}, 1, {1s, 5s});
    ASSERT_TRUE(made.ok()) << made.error().text;
    auto rig = std::move(made).value();
    EXPECT_EQ(rig->read_status().error().text, "bad number in OmniRig reply: STAT 4 abc 0 0");
    EXPECT_EQ(rig->set_freq(14'074'000).error().text, "no answer from the bridge to 'FREQ'");
    std::ofstream(release) << "answer now\n";
    for (int i = 0; i < 2000 && !fs::exists(folder_ / "late"); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(fs::exists(folder_ / "late"));
    // The late OK to FREQ is dropped, not taken for the answer to PTT.
    EXPECT_EQ(rig->set_ptt(true).error().text, "OmniRig: PTT is not configured");
    EXPECT_EQ(rig->set_mode_digital().error().text, "no answer from the bridge to 'MODE'");
    // Waits for the exit without reaping the bridge, which the back end still owns.
    siginfo_t exit{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid_of("bridge")), &exit, WEXITED | WNOWAIT), 0);
    // The bridge has ended: every request says so until the rig is connected again.
    EXPECT_EQ(rig->set_ptt(false).error().text, "bridge write failed: Broken pipe");
}

TEST_F(FakeBridges, AHundredBridgesLeaveNoDescriptorOrThreadBehind) {
    const auto bridge = program("bridge", kRadio);
    const int descriptors = testing::open_descriptors();
    const int threads = testing::threads();
    for (int i = 0; i < 100; ++i) {
        auto made = connect({bridge});
        ASSERT_TRUE(made.ok()) << made.error().text;
        ASSERT_TRUE(made.value()->read_status().ok());
    }
    EXPECT_EQ(testing::open_descriptors(), descriptors);
    EXPECT_EQ(wyr::testing::threads_once_down_to(threads), threads);
}

// The bridge ends at each request of connecting (INIT and the first status) and of the first poll.
TEST_F(FakeBridges, ABridgeThatEndsAtAnyStepLeavesTheRigConnectionConsistent) {
    testing::LinkBreaks breaks;
    breaks.build = [&](int step) {
        const std::string name = "ends_after_" + std::to_string(step);
        // Counts the requests and ends before answering the one at `step`.
        const auto bridge =
            program(name, "    *) n=$((n+1)); [ \"$n\" -gt " + std::to_string(step) +
                              " ] && exit 0\n      case \"$line\" in\n" + kRadio + "\n      esac ;;");
        // A bridge that ends is noticed at once, so the waits can be generous.
        return connect({bridge}, 1, {3s, 5s});
    };
    breaks.steps = 3;
    breaks.is_break_text = [](const std::string& text) {
        return text.starts_with("no answer from the bridge to '") ||
               text.starts_with("bridge write failed: ");
    };
    breaks.readings = {{true, true, 14'074'000, "USB", false, "OmniRig rig 1 IC-7300", "Rig is online"}};
    testing::expect_a_consistent_cat_at_every_break(breaks);
}

}  // namespace
}  // namespace wyr::transmit
