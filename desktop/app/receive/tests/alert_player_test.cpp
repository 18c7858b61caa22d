// Alerts played into the test audio server's null sink and heard on its monitor, and the
// play_alert and list_voices commands around them.
#include "alert_player.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../../platform/audio/tests/audio_server.hpp"
#include "../../platform/audio/tests/monitor_recording.hpp"
#include "receive_subsystem.hpp"
#include "receive_test_support.hpp"
#include "test_support.hpp"
#include "thread_counts.hpp"

namespace wyr {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::kMonitorRate;
using testing::MonitorRecording;

// Reads the number after the first colon that follows `name`. A missing name gives -1, which fails
// the callers' lower bounds instead of passing unnoticed.
double stat_value(const std::string& stat, const std::string& name) {
    const auto at = stat.find(name);
    if (at == std::string::npos) return -1;
    return std::stod(stat.substr(stat.find(':', at) + 1));
}

// Seconds from the first to the last sample above `level`.
double sounding_seconds(const std::vector<float>& samples, float level) {
    // Starting `first` at the end and `last` at 0 makes silence recognisable: with no sample above
    // the level, `first` stays greater than `last` and the answer is 0.
    std::size_t first = samples.size(), last = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) > level) {
            first = std::min(first, i);
            last = i;
        }
    }
    return first > last ? 0.0 : static_cast<double>(last - first) / kMonitorRate;
}

std::size_t own_threads() {
    return static_cast<std::size_t>(wyr::testing::listed_threads());
}

// The receive subsystem's commands, called as the dispatcher calls them.
class AlertCommands : public ::testing::Test {
protected:
    // Looks the command up by name and runs its handler directly. An unknown name fails the test
    // and answers null; an ArgumentError from reading the arguments passes through to the caller.
    Result<Json> call(const std::string& name, nlohmann::json args) {
        for (const CommandSpec& spec : commands_) {
            if (spec.name == name)
                return spec.handler(Args(name, std::move(args)), CallContext{events_, "main"});
        }
        ADD_FAILURE() << "no command " << name;
        return nullptr;
    }
    // The text of the ArgumentError the call throws. A call that is accepted gives an empty
    // string, so a search for the expected fault then fails.
    std::string refusal(const std::string& name, nlohmann::json args) {
        try {
            (void)call(name, std::move(args));
        } catch (const ArgumentError& e) {
            return e.what();
        }
        return "";
    }

    // The order of these three matters: the subsystem is built on the events and the commands come
    // from the subsystem, and members are initialised in the order of declaration.
    testing::RecordingEvents events_;
    ReceiveSubsystem subsystem_{events_};
    CommandList commands_ = subsystem_.commands();
};

TEST_F(AlertCommands, RefuseRequestsThatDoNotRead) {
    struct Case {
        const char* what;
        nlohmann::json req;
        const char* fault;
    };
    // Each fault is only a part of the expected text, so the wording around it may change. 1LL <<
    // 40 is a whole number but does not fit the 32-bit rate, which sets it apart from the fraction
    // in 2.5.
    const Case cases[] = {
        {"no volume", {{"sound", "none"}}, "missing field `volume`"},
        {"no sound", {{"volume", 50}}, "missing field `sound`"},
        {"volume as a string", {{"sound", "none"}, {"volume", "50"}}, "invalid type: string \"50\""},
        {"a rate with a fraction", {{"sound", "none"}, {"volume", 50}, {"rate", 2.5}}, "`2.5`, expected i32"},
        {"a rate beyond 32 bits", {{"sound", "none"}, {"volume", 50}, {"rate", 1LL << 40}}, "expected i32"},
        {"a device that is a number", {{"sound", "none"}, {"volume", 50}, {"device", 3}}, "integer `3`, expected a string"},
        {"not an object", nlohmann::json::array({"none", 50}), "struct AlertReq"},
    };
    for (const Case& c : cases) {
        const std::string text = refusal("play_alert", {{"req", c.req}, {"wait", true}});
        EXPECT_NE(text.find(c.fault), std::string::npos) << c.what << ": " << text;
    }
    // The `wait` argument beside the request is checked too: a string is refused, and the text
    // must name the argument.
    EXPECT_NE(
        refusal("play_alert", {{"req", {{"sound", "none"}, {"volume", 50}}}, {"wait", "yes"}}).find("wait"),
        std::string::npos);

    // A null device reads as none and the unknown field `other` is ignored. The rate of -20 comes
    // through unchanged; the limit of -10 is applied only when the words per minute are worked
    // out.
    const AlertReq read = read_alert_req(Args("play_alert", {{"req",
                                                              {{"device", nullptr},
                                                               {"sound", "chime"},
                                                               {"speak", "CQ"},
                                                               {"volume", 62.5},
                                                               {"rate", -20},
                                                               {"voice", ""},
                                                               {"other", 1}}}}));
    EXPECT_EQ(read.device, std::nullopt);
    EXPECT_EQ(read.sound, "chime");
    EXPECT_EQ(read.speak, "CQ");
    EXPECT_EQ(read.volume, 62.5);
    EXPECT_EQ(read.rate, -20);
}

TEST_F(AlertCommands, AnswerWhatWentWrongOnlyWhenAskedToWait) {
    struct Case {
        const char* what;
        nlohmann::json req;
        std::string error;  // empty: null
    };
    // The blank file name counts as no file at all, and the device name loses its outer blanks
    // before it is looked up, as the error text shows. The first file case also asks for speech,
    // yet the missing file is what gets reported.
    const Case cases[] = {
        {"nothing to play", {{"sound", "none"}, {"volume", 50}}, ""},
        {"a file sound without a file",
         {{"sound", "file"}, {"volume", 80}, {"speak", "CQ"}},
         "no sound file chosen"},
        {"a blank file", {{"sound", "file"}, {"file", "  "}, {"volume", 80}}, "no sound file chosen"},
        {"a file that is not there",
         {{"sound", "file"}, {"file", "/nonexistent.wav"}, {"volume", 80}},
         "/nonexistent.wav: No such file or directory"},
        {"a device that is not there",
         {{"sound", "blip"}, {"volume", 80}, {"device", " No such speaker "}},
         "output device 'No such speaker' not found"},
    };
    for (const Case& c : cases) {
        const Result<Json> waited = call("play_alert", {{"req", c.req}, {"wait", true}});
        if (c.error.empty()) {
            EXPECT_TRUE(waited.ok()) << c.what << ": " << waited.error().text;
        } else {
            ASSERT_FALSE(waited.ok()) << c.what;
            EXPECT_EQ(waited.error().text, c.error) << c.what;
        }
        // Without waiting the answer is null at once, whatever happens later.
        const Result<Json> at_once = call("play_alert", {{"req", c.req}});
        EXPECT_TRUE(at_once.ok()) << c.what;
        EXPECT_EQ(at_once.value(), nullptr) << c.what;
    }
}

TEST_F(AlertCommands, ListVoicesAnswersTheSynthesisersVoicesOrNone) {
    const Result<Json> voices = call("list_voices", nlohmann::json::object());
    // Only the type is checked, not that there are voices, so the test also passes on a machine
    // without espeak-ng.
    ASSERT_TRUE(voices.ok());
    ASSERT_TRUE(voices.value().is_array());
    const char* saved = std::getenv("PATH");
    // Copied into a string because the pointer from getenv may no longer be valid once setenv
    // changes the variable.
    const std::string path = saved ? saved : "";
    ::setenv("PATH", "/nonexistent", 1);
    // With PATH pointing nowhere espeak-ng cannot be started. The listing then answers an empty
    // array as a success, while speaking reports the failure.
    const Result<Json> none = call("list_voices", nlohmann::json::object());
    const Result<Json> speak =
        call("play_alert", {{"req", {{"sound", "none"}, {"volume", 50}, {"speak", "CQ"}}}, {"wait", true}});
    ::setenv("PATH", path.c_str(), 1);
    // The checks come after PATH is restored: a failing ASSERT returns from the test at once and
    // would leave the broken PATH to the tests that follow.
    EXPECT_EQ(none.value(), nlohmann::json::array());
    ASSERT_FALSE(speak.ok());
    EXPECT_EQ(speak.error().text, "could not start espeak-ng: No such file or directory");
}

TEST(AlertPlayback, ToneAndSpeechAreHeardOnTheAlertOutput) {
    SKIP_WITHOUT_AUDIO_SERVER();
    testing::ScopedFolders folders;
    // Recording starts before the alert so that its beginning is captured too.
    MonitorRecording recording(folders.root() / "monitor.raw");
    AlertReq req;
    req.sound = "ding";
    req.speak = "K 1 A B C is calling you";
    req.volume = 100;
    const auto played = play_alert_blocking(req, OnAir{});
    // Stopped before anything is measured or asserted, so that the statistics and the samples come
    // from a finished recording.
    recording.stop();
    ASSERT_TRUE(played.ok()) << played.error().text;
    const std::string stat = recording.sox_stat();
    std::cout << "sox stat of the monitor:\n" << stat;
    // The run of blanks in the name belongs to sox's column layout; stat_value searches for the
    // exact text and would answer -1 with a single blank.
    EXPECT_GT(stat_value(stat, "RMS     amplitude"), 0.02);
    EXPECT_GT(stat_value(stat, "Maximum amplitude"), 0.3);
    // The 0.45 s beep, 0.25 s of tail, and over a second of speech.
    EXPECT_GT(sounding_seconds(recording.samples(), 0.05f), 1.5);
}

// Zero volume must scale the samples and not skip playback, so both the duration and the silence
// are checked.
TEST(AlertPlayback, VolumeZeroPlaysSilenceForTheWholeSound) {
    SKIP_WITHOUT_AUDIO_SERVER();
    testing::ScopedFolders folders;
    MonitorRecording recording(folders.root() / "monitor.raw");
    AlertReq req;
    req.sound = "fanfare";
    req.volume = 0;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(play_alert_blocking(req, OnAir{}).ok());
    // The full length is about 1.32 s; asking for 1 s leaves some room while still ruling out an
    // early return.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1000ms);  // 1.07 s of sound and 0.25 s
    recording.stop();
    // The result is exactly 0.0 when no sample exceeds the level, so the comparison needs no
    // tolerance.
    EXPECT_EQ(sounding_seconds(recording.samples(), 0.01f), 0.0);
}

TEST(AlertQueueing, ABurstOfAlertsPlaysAFewInTurnOnOneThread) {
    SKIP_WITHOUT_AUDIO_SERVER();
    // The baseline is taken before the queue exists, so that the counts below show what the queue
    // adds.
    const auto threads = static_cast<std::size_t>(wyr::testing::threads_after_a_first_thread());
    {
        const OnAir on_air;
        // The queue lives only in this block; its destructor has run by the time the threads are
        // counted again at the end.
        AlertQueue queue(on_air);
        const std::size_t with_worker = own_threads();
        // Constructing the queue starts one worker, before any alert is submitted.
        EXPECT_EQ(with_worker, threads + 1);
        std::size_t taken = 0;
        // The loop submits without a pause, while one blip lasts 0.22 s, so the queue fills up and
        // submit starts to refuse.
        for (int i = 0; i < 100; ++i) {
            AlertReq req;
            req.sound = "blip";
            req.volume = 30;
            taken += queue.submit(req) ? 1 : 0;
        }
        // The first may already be playing, so one more than the queue holds.
        EXPECT_LE(taken, AlertQueue::kCapacity + 1);
        // The queue starts empty, so at least its capacity is accepted even if the worker has not
        // taken an alert yet.
        EXPECT_GE(taken, AlertQueue::kCapacity);
        // Long enough for playback to be under way when the threads are counted, so a thread per
        // alert would show up.
        std::this_thread::sleep_for(500ms);
        // PortAudio's stream thread comes and goes with each alert; nothing else is started.
        EXPECT_LE(own_threads(), with_worker + 2);
    }
    // Gives threads that are winding down time to disappear before the final count.
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(own_threads(), threads + 1);  // PortAudio may keep one helper of its own
}

}  // namespace
}  // namespace wyr
