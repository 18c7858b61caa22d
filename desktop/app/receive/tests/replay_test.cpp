// Replay of recorded slots through start_rx, decoded by the real modem.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "engine.hpp"
#include "receive_test_support.hpp"
#include "replay.hpp"
#include "test_support.hpp"
#include "wav_files.hpp"

namespace wyr {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using testing::RecordingEvents;
using testing::SentEvent;

// In byte order of their names, which is the order replay plays them in.
const std::vector<std::string> kRecordings = {"191111_110115.wav", "websdr_test1.wav"};

// A file that cannot be opened gives no lines, the same as an empty one.
std::vector<std::string> file_lines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// What `qv-modem decode` prints for the files, decoded in order as consecutive slots: the
// message texts of each file.
std::vector<std::multiset<std::string>> modem_messages(const std::vector<fs::path>& files) {
    // WYR_QV_MODEM is a string literal set by the build, joined to " decode" by the preprocessor's
    // neighbouring-literal rule. The quotes keep a path with spaces in one argument.
    std::string command = WYR_QV_MODEM " decode";
    for (const fs::path& file : files) command += " '" + file.string() + "'";
    // pclose runs when the pointer goes out of scope. If popen fails the pointer is null, the loop
    // is skipped and every file ends up with an empty set.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(::popen(command.c_str(), "r"), ::pclose);
    std::map<std::string, std::multiset<std::string>> by_file;
    char buffer[512];
    while (out && std::fgets(buffer, sizeof buffer, out.get())) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        const auto tilde = line.find(" ~ ");
        // Only lines with " ~ " carry a decode. From "/tmp/a.wav 0.1 ~ CQ K1ABC FN42 [x]" the
        // message is what follows the tilde, cut at " [", so "CQ K1ABC FN42" remains.
        if (tilde == std::string::npos) continue;
        std::string message = line.substr(tilde + 3);
        if (const auto label = message.find(" ["); label != std::string::npos) message.erase(label);
        // The file is the text up to the first space, so the paths handed in must hold no space
        // themselves.
        by_file[line.substr(0, line.find(' '))].insert(message);
    }
    std::vector<std::multiset<std::string>> messages;
    // operator[] adds an empty set for a file without decodes, so the result has one entry per
    // file, in the order of `files`.
    for (const fs::path& file : files) messages.push_back(by_file[file.string()]);
    return messages;
}

// The counts are kept as a list so that a missing or repeated "slot-done" shows up in a
// comparison. Messages are a multiset because their order does not matter but a repeat does.
struct ReplayedSlot {
    std::multiset<std::string> messages;
    std::vector<std::uint64_t> done_counts;
};

// The decodes and "slot-done"s following each "slot".
std::vector<ReplayedSlot> replayed_slots(const std::vector<SentEvent>& events) {
    std::vector<ReplayedSlot> slots;
    for (const SentEvent& event : events) {
        if (event.name == "slot") slots.emplace_back();
        // Whatever comes before the first "slot" belongs to no slot and is passed over.
        if (slots.empty()) continue;
        if (event.name == "decode") slots.back().messages.insert(event.payload["message"].get<std::string>());
        if (event.name == "slot-done") slots.back().done_counts.push_back(event.payload["count"]);
    }
    return slots;
}

// Pairs of state and message, in the order they were sent.
std::vector<std::pair<std::string, std::string>> rx_states(const RecordingEvents& events) {
    std::vector<std::pair<std::string, std::string>> states;
    for (const SentEvent& event : events.named({"rx-state"}))
        states.emplace_back(event.payload["state"], event.payload["message"]);
    return states;
}

// Serves as the condition for RecordingEvents::wait_for, which calls it with the recorder's mutex
// held. It must look only at the events it is given: calling back into the recorder would lock the
// same mutex twice.
bool replay_finished(const std::vector<SentEvent>& events) {
    return std::any_of(events.begin(), events.end(), [](const SentEvent& event) {
        return event.name == "rx-state" && event.payload["message"] == "replay finished";
    });
}

class Replay : public ::testing::Test {
protected:
    fs::path folder(const std::string& name) {
        const fs::path path = folders_.root() / name;
        fs::create_directories(path);
        return path;
    }
    // `to` is the full target path, so a recording can be copied under another name. copy_file
    // throws if the target already exists.
    static void copy_recording(const std::string& name, const fs::path& to) {
        fs::copy_file(fs::path(WYR_RECORDINGS_DIR) / name, to);
    }
    // Returns once the start is accepted or refused; the slots play on afterwards, so a test has
    // to wait for events or stop the engine before it judges the outcome.
    Result<> replay(const fs::path& from, double speed, DecoderOpts opts = default_decoder_opts()) {
        return engine_.start_rx(ReplaySource{from.string(), speed}, opts);
    }

    testing::ScopedFolders folders_;
    RecordingEvents events_;
    // Declared last so that it is destroyed first, while the event sink it was given and the
    // folders still exist.
    Engine engine_{events_};
};

TEST_F(Replay, DecodesEveryFileLikeTheModemAndLogsEachDecode) {
    const fs::path slots = folder("slots");
    std::vector<fs::path> files;
    for (const std::string& name : kRecordings) {
        // `files` follows kRecordings, which is in playing order, so index i means the same
        // recording here, in the replayed slots and in the modem's output.
        files.push_back(slots / name);
        copy_recording(name, files.back());
    }
    DecoderOpts opts = default_decoder_opts();
    // The latest decode point, so that the decoder sees the signals that start late in the slot
    // as the modem does in the whole file.
    opts.decode_at_s = 14.9;
    opts.log_all_txt = true;
    opts.log_dir = (folders_.root() / "logs").string();
    opts.save_wavs = true;
    opts.wav_dir = (folders_.root() / "recorded").string();
    ASSERT_TRUE(replay(slots, 200.0, opts).ok());
    // Generous: sanitizer builds decode many times slower.
    ASSERT_TRUE(events_.wait_for(replay_finished, seconds(900)));

    EXPECT_EQ(rx_states(events_),
              (std::vector<std::pair<std::string, std::string>>{{"running", "replaying 2 recorded slots"},
                                                                {"stopped", "replay finished"}}));
    const std::vector<ReplayedSlot> replayed = replayed_slots(events_.events());
    // The modem's own output serves as the reference, so no message texts are written into the
    // test.
    const std::vector<std::multiset<std::string>> expected = modem_messages(files);
    ASSERT_EQ(replayed.size(), files.size());
    std::size_t decodes = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].filename().string());
        EXPECT_EQ(replayed[i].messages, expected[i]);
        // Exactly one "slot-done" per slot, and its count equals the decodes sent before the next
        // slot.
        EXPECT_EQ(replayed[i].done_counts, std::vector<std::uint64_t>{replayed[i].messages.size()});
        decodes += replayed[i].messages.size();
    }
    // One log line for each decode, summed over both slots.
    EXPECT_EQ(file_lines(folders_.root() / "logs" / "ALL.TXT").size(), decodes);
    // Each replayed slot is recorded whole under its slot's name, as a live one is.
    const auto slot_events = events_.named({"slot"});
    ASSERT_EQ(slot_events.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string label = slot_events[i].payload["slot"];
        const auto recorded = load_wav_12k((folders_.root() / "recorded" / (label + ".wav")).string());
        ASSERT_TRUE(recorded.ok()) << label << ": " << recorded.error().text;
        // Comparing sample counts shows that the whole file was recorded and not just the part up
        // to the decode point.
        EXPECT_EQ(recorded.value().samples.size(), load_wav_12k(files[i].string()).value().samples.size()) << label;
    }
    // 191111_110115 in the file name is 2019-11-11 11:01:15 UTC, hence this slot_ms. The other
    // recording has no time in its name, so its label is only taken from the event above.
    const auto first_slot = events_.named({"slot"}).front().payload;
    EXPECT_EQ(first_slot, (nlohmann::json{{"slot", "191111_110115"}, {"slot_ms", 1573470075000}}));
}

TEST_F(Replay, AFileThatIsNoWavIsReportedBetweenTheOthers) {
    const fs::path slots = folder("slots");
    copy_recording("191111_110115.wav", slots / "a.wav");
    std::ofstream(slots / "b.wav") << "just some notes";
    // The upper-case extension counts as a recording and notes.txt does not, so three slots are
    // announced, the unreadable b.wav among them.
    copy_recording("191111_110115.wav", slots / "c.WAV");
    std::ofstream(slots / "notes.txt") << "not replayed";
    ASSERT_TRUE(replay(slots, 200.0).ok());
    ASSERT_TRUE(events_.wait_for(replay_finished, seconds(600)));

    std::vector<std::string> outline;
    for (const SentEvent& event : events_.named({"rx-state", "slot", "slot-done"})) {
        outline.push_back(event.name == "rx-state" ? event.payload["message"].get<std::string>()
                                                   : event.name);
    }
    EXPECT_EQ(outline, (std::vector<std::string>{"replaying 3 recorded slots", "slot", "slot-done",
                                                 (slots / "b.wav").string() + ": not a WAV file", "slot",
                                                 "slot-done", "replay finished"}));
    // Index 1 is the report on b.wav, between "running" and "stopped". The error does not end the
    // replay: c.WAV still gets its slot.
    EXPECT_EQ(events_.named({"rx-state"})[1].payload["state"], "error");
}

TEST_F(Replay, StoppingEndsItAtOnceWithReplayFinished) {
    const fs::path slots = folder("slots");
    copy_recording("test_01.wav", slots / "test_01.wav");
    // At speed 1.0 the decode point is many seconds away, which leaves time to stop before any
    // decoding starts.
    ASSERT_TRUE(replay(slots, 1.0).ok());
    ASSERT_TRUE(events_.wait_for([](const auto& events) { return events.size() > 5; }, seconds(10)));
    // At once, counted in the file's steps rather than on a clock: from its flag on, the replay
    // plays at most the step it is in.
    engine_.signal_rx_stop();
    // Counted after the flag is set, so at most the step already under way can add one more
    // "level".
    const std::size_t played = events_.named({"level"}).size();
    engine_.stop_receive();
    EXPECT_LE(events_.named({"level"}).size(), played + 1);
    EXPECT_EQ(rx_states(events_).back(), (std::pair<std::string, std::string>{"stopped", "replay finished"}));
    EXPECT_TRUE(events_.named({"slot-decoding", "decode"}).empty()) << "stopped before the decode point";
}

TEST_F(Replay, ANewStartStopsThePreviousReceptionBeforeItsOwnFirstEvent) {
    const fs::path slots = folder("slots");
    copy_recording("test_01.wav", slots / "test_01.wav");
    ASSERT_TRUE(replay(slots, 1.0).ok());
    // Started while the first replay is still running. The first one's "stopped" must come before
    // the second one's "running", or a listener would take the new reception for ended.
    ASSERT_TRUE(replay(slots, 1.0).ok());
    engine_.stop_receive();
    EXPECT_EQ(rx_states(events_),
              (std::vector<std::pair<std::string, std::string>>{{"running", "replaying 1 recorded slots"},
                                                                {"stopped", "replay finished"},
                                                                {"running", "replaying 1 recorded slots"},
                                                                {"stopped", "replay finished"}}));
}

TEST_F(Replay, TheFolderMustHoldWavFiles) {
    const fs::path empty = folder("empty");
    std::ofstream(empty / "notes.txt") << "no slots here";
    // The extension is .bak here, so a name that merely contains .wav does not count.
    std::ofstream(empty / "x.wav.bak") << "no slot either";
    const auto refused = replay(empty, 1.0);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text, "no .wav files in " + empty.string());

    const fs::path missing = folders_.root() / "missing";
    const auto unreadable = replay(missing, 1.0);
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error().text, missing.string() + ": No such file or directory");
}

TEST(ReplayFiles, TakesWavFilesOfAnyCaseInTheByteOrderOfTheirNames) {
    testing::ScopedFolders folders;
    const fs::path dir = folders.root();
    // The later slot is created first, so the expected order comes from sorting and not from
    // creation. A file named just ".wav" is left out too.
    for (const char* name : {"230101_120015.wav", "230101_120000.WAV", "notes.txt", ".wav", "x.wav.bak"})
        std::ofstream(dir / name) << "x";
    const auto files = replay_files(dir.string());
    ASSERT_TRUE(files.ok());
    EXPECT_EQ(files.value(), (std::vector<std::string>{(dir / "230101_120000.WAV").string(),
                                                       (dir / "230101_120015.wav").string()}));
}

}  // namespace
}  // namespace wyr
