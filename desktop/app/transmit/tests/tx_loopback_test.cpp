// The air path through the real audio server: tx_start plays a message into the null sink while
// the receive engine captures its monitor, and the radio is keyed only around the sound; once
// through hamlib's rigctld in an FT8 slot, and once per serial dialect, each in an FT4 slot of its
// own, against a simulated radio across a pseudo-terminal pair.
#include <gtest/gtest.h>

#include "../../platform/audio/tests/audio_server.hpp"
#include "corrected_clock.hpp"
#include "engine.hpp"
#include "engine_test_opts.hpp"
#include "fake_rig.hpp"
#include "peer_process.hpp"
#include "receive_test_support.hpp"
#include "rigctld_rig.hpp"
#include "simulated_radio.hpp"
#include "test_support.hpp"
#include "tx.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>

namespace wyr::transmit {
namespace {

using std::chrono::milliseconds;
using wyr::testing::RecordingEvents;
using wyr::testing::SentEvent;

constexpr double kSentHz = 1500.0;
const std::string kSent = "CQ K1ABC FN42";

struct PttChange {
    bool on;
    std::chrono::steady_clock::time_point at;
};

// Reads the radio's push-to-talk every `period` on a thread of its own and keeps each change;
// `read` gives nothing when the radio could not be read.
class PttSampler {
public:
    PttSampler(std::function<std::optional<bool>()> read, milliseconds period)
        : thread_([this, read = std::move(read), period] {
              bool last = false;
              // One more reading after stop() was called, so a change just before it is kept.
              for (bool stopping = false; !stopping; std::this_thread::sleep_for(period)) {
                  stopping = stop_;
                  const std::optional<bool> keyed = read();
                  if (keyed && *keyed != last) {
                      last = *keyed;
                      std::lock_guard hold(mutex_);
                      changes_.push_back({last, std::chrono::steady_clock::now()});
                  }
              }
          }) {}
    ~PttSampler() { stop(); }

    std::vector<PttChange> stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        std::lock_guard hold(mutex_);
        return changes_;
    }

private:
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<PttChange> changes_;
    std::thread thread_;
};

// Records the test sink's monitor through parec in buffers of a few milliseconds and notes when
// the last sound came out of the sink: the moment the last sample left the sound card.
// The recording notes a buffer when it arrives, up to this long after the sink played it.
constexpr std::int64_t kRecordingLateMs = 20;

class SinkRecorder {
public:
    SinkRecorder() {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_adddup2(&files, out[1], STDOUT_FILENO);
        std::vector<std::string> argv{"parec",
                                      "-d",
                                      "wyr_test.monitor",
                                      "--latency-msec=5",
                                      "--format=float32le",
                                      "--rate=12000",
                                      "--channels=1",
                                      "--raw"};
        std::vector<char*> args;
        for (auto& arg : argv) args.push_back(arg.data());
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, "parec", &files, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&files);
        ::close(out[1]);
        fd_ = out[0];
        thread_ = std::thread([this] { record(); });
    }
    ~SinkRecorder() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) ::close(fd_);
    }
    std::optional<std::chrono::steady_clock::time_point> last_sound() const {
        std::lock_guard hold(mutex_);
        return last_sound_;
    }

private:
    void record() {
        std::vector<float> buffer(4096);
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t got = ::read(fd_, buffer.data(), buffer.size() * sizeof(float));
            if (got <= 0) return;
            const auto end = buffer.begin() + got / static_cast<ssize_t>(sizeof(float));
            if (std::any_of(buffer.begin(), end, [](float v) { return std::fabs(v) > 1e-3f; })) {
                std::lock_guard hold(mutex_);
                last_sound_ = std::chrono::steady_clock::now();
            }
        }
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::optional<std::chrono::steady_clock::time_point> last_sound_;  // guarded by mutex_
    std::thread thread_;
};

// Places steady-clock moments on the corrected clock's slot time line.
class SlotTimeLine {
public:
    // Milliseconds into the slot that starts at `slot_ms`.
    std::int64_t into(std::uint64_t slot_ms, std::chrono::steady_clock::time_point at) const {
        return corrected_then_ + std::chrono::duration_cast<milliseconds>(at - steady_then_).count() -
               static_cast<std::int64_t>(slot_ms);
    }

private:
    std::chrono::steady_clock::time_point steady_then_ = std::chrono::steady_clock::now();
    std::int64_t corrected_then_ = corrected_now_ms();
};

// Waits until the next slot starts when less than `room` of the present one is left, so the
// capture runs from the start of the slot the transmission takes.
void leave_room_before_the_boundary(std::int64_t slot_len_ms, std::int64_t room_ms) {
    const std::int64_t now = corrected_now_ms();
    if (now % slot_len_ms > slot_len_ms - room_ms)
        std::this_thread::sleep_for(milliseconds(slot_len_ms - now % slot_len_ms + 200));
}

TxRequest request_for(bool ft4) {
    TxRequest request;
    request.message = kSent;
    request.freq_hz = kSentHz;
    request.level = 30;
    request.ptt = "cat";
    request.ft4 = ft4;
    return request;
}

// The slot of the `nth` transmission (from 0) once it is done.
std::optional<std::uint64_t> wait_until_done(RecordingEvents& events, std::size_t nth) {
    const auto done_count = [](const std::vector<SentEvent>& sent) {
        return static_cast<std::size_t>(std::count_if(sent.begin(), sent.end(), [](const SentEvent& e) {
            return e.name == "tx-state" && e.payload["state"] == "done";
        }));
    };
    if (!events.wait_for([&](const auto& sent) { return done_count(sent) > nth; }, milliseconds(35000)))
        return std::nullopt;
    const auto states = events.named({"tx-state"});
    EXPECT_EQ(states.size(), 3 * (nth + 1));
    if (states.size() != 3 * (nth + 1)) return std::nullopt;
    EXPECT_EQ(states[3 * nth + 1].payload["state"], "tx");
    return states[3 * nth].payload["slot_ms"].get<std::uint64_t>();
}

// What the receive engine decoded in each slot, once every slot is done.
std::vector<std::vector<nlohmann::json>> decodes_in(RecordingEvents& events,
                                                    const std::vector<std::uint64_t>& slots) {
    const bool all_done = events.wait_for(
        [&](const std::vector<SentEvent>& sent) {
            return std::all_of(slots.begin(), slots.end(), [&](std::uint64_t slot) {
                return std::any_of(sent.begin(), sent.end(), [&](const SentEvent& e) {
                    return e.name == "slot-done" && e.payload["slot_ms"] == slot;
                });
            });
        },
        milliseconds(120000));  // generous: sanitizer builds decode many times slower
    EXPECT_TRUE(all_done);
    std::vector<std::vector<nlohmann::json>> decodes(slots.size());
    for (const SentEvent& e : events.named({"decode"})) {
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (e.payload["slot_ms"] == slots[i]) decodes[i].push_back(e.payload);
        }
    }
    return decodes;
}

void expect_the_sent_message(const std::vector<nlohmann::json>& decodes, const std::string& where) {
    ASSERT_EQ(decodes.size(), 1u) << where;
    EXPECT_EQ(decodes[0]["message"], kSent) << where;
    EXPECT_NEAR(decodes[0]["dt"].get<double>(), 0.0, 0.2) << where;
    EXPECT_NEAR(decodes[0]["freq"].get<double>(), kSentHz, 2.0) << where;
}

TEST(TxLoopback, TheReceiveEngineDecodesWhatTxStartSentWhileTheRadioWasKeyed) {
    SKIP_WITHOUT_AUDIO_SERVER();
    wyr::testing::ScopedFolders folders;
    RecordingEvents events;
    Engine engine(events);
    // The radio: hamlib's dummy behind a real rigctld, keyed through our rigctld back end; a
    // second client reads its push-to-talk every 5 ms while the slot plays.
    testing::Rigctld rigctld;
    ASSERT_TRUE(rigctld.ready());
    CatLog log{[] { return corrected_now_ms(); }};
    Cat cat(events, log);
    CatConfig config;
    config.kind = "rigctld";
    config.rigctld_port = rigctld.port;
    config.poll_s = 30;
    ASSERT_TRUE(cat.connect(config, folders.root()).ok());
    auto watcher = connect_rigctld("127.0.0.1", rigctld.port, std::chrono::seconds(3));
    ASSERT_TRUE(watcher.ok()) << watcher.error().text;
    PttSampler sampler(
        [&rig = *watcher.value()]() -> std::optional<bool> {
            auto status = rig.read_status();
            return status.ok() ? std::optional<bool>(status.value().tx) : std::nullopt;
        },
        milliseconds(5));
    Tx tx(events, cat, sound_card_audio());
    const SinkRecorder sink;

    ASSERT_TRUE(engine.start_rx(LiveSource{}, wyr::testing::engine_test_opts()).ok());
    const SlotTimeLine time_line;
    leave_room_before_the_boundary(15000, 2000);
    ASSERT_TRUE(tx.start(request_for(/*ft4=*/false)).ok());
    const auto slot_ms = wait_until_done(events, 0);
    ASSERT_TRUE(slot_ms);
    const auto decodes = decodes_in(events, {*slot_ms});
    engine.stop_receive();
    expect_the_sent_message(decodes[0], "FT8");

    // Keyed once: 200 ms before the signal (0.5 s into the slot); released within 100 ms of the
    // signal's last sample leaving the sound card, as the recording of the sink shows it (to a
    // few milliseconds, and the sampling's 5 ms).
    const auto ptt = sampler.stop();
    ASSERT_EQ(ptt.size(), 2u) << "keyed once, released once";
    EXPECT_TRUE(ptt[0].on);
    EXPECT_NEAR(time_line.into(*slot_ms, ptt[0].at), 300, 170);  // one sampling period more
    EXPECT_FALSE(ptt[1].on);
    const auto last_sound = sink.last_sound();
    ASSERT_TRUE(last_sound) << "the recording of the sink heard nothing";
    EXPECT_NEAR(time_line.into(*slot_ms, *last_sound), 500 + 12640, 100);
    const auto tail_ms = std::chrono::duration_cast<milliseconds>(ptt[1].at - *last_sound).count();
    RecordProperty("ptt_tail_ms", std::to_string(tail_ms));
    EXPECT_GE(tail_ms, -kRecordingLateMs) << "released before the signal had left the sound card";
    EXPECT_LT(tail_ms, 100 + 10) << "released " << tail_ms << " ms after the signal left the sound card";
}

struct SerialDialect {
    const char* kind;
    wire::CatDialect dialect;
};

// One FT4 transmission per dialect, one after the other through one rig connection and one
// transmitter; the rig is polled meanwhile, so keying also has to cut into the polls. What reaches
// the air is the same whatever the dialect, and the FT8 loopback above decodes it; here each
// radio's push-to-talk is read from the radio. A transmission plays out its whole slot, so each
// takes every other slot.
TEST(TxLoopback, EverySerialDialectIsKeyedOnlyWhileItsSignalPlays) {
    SKIP_WITHOUT_AUDIO_SERVER();
    if (!testing::PtyPair::socat_installed()) GTEST_SKIP() << "socat is not installed";
    const SerialDialect dialects[] = {{"icom", wire::CatDialect::icom},
                                      {"kenwood", wire::CatDialect::kenwood},
                                      {"elecraft", wire::CatDialect::elecraft},
                                      {"yaesu", wire::CatDialect::yaesu},
                                      {"yaesu_legacy", wire::CatDialect::yaesu_legacy}};
    wyr::testing::ScopedFolders folders;
    RecordingEvents events;
    CatLog log{[] { return corrected_now_ms(); }};
    Cat cat(events, log);
    Tx tx(events, cat, sound_card_audio());
    const SlotTimeLine time_line;
    const SinkRecorder sink;

    for (std::size_t i = 0; i < std::size(dialects); ++i) {
        const SerialDialect& dialect = dialects[i];
        SCOPED_TRACE(dialect.kind);
        testing::PtyPair pair;
        ASSERT_TRUE(pair.ready()) << "socat made no pseudo-terminals";
        testing::SimulatedRadio radio(pair.radio_end(), dialect.dialect);
        CatConfig config;
        config.kind = dialect.kind;
        config.serial_port = pair.rig_end();
        config.civ_address = "94";
        config.baud = 38400;
        config.poll_s = 0.5;
        auto connected = cat.connect(config, folders.root());
        ASSERT_TRUE(connected.ok()) << connected.error().text;
        // The simulated radio's own state, read every 5 ms.
        PttSampler sampler([&radio] { return std::optional<bool>(radio.transmitting.load()); },
                           milliseconds(5));

        ASSERT_TRUE(tx.start(request_for(/*ft4=*/true)).ok());
        const auto slot_ms = wait_until_done(events, i);
        ASSERT_TRUE(slot_ms);
        // The text dialects' unkey is a write the radio takes in a moment later.
        EXPECT_TRUE(testing::eventually([&radio] { return !radio.transmitting; }, milliseconds(2000)));
        const auto ptt = sampler.stop();
        cat.disconnect();

        // Keyed 200 ms before the signal (0.5 s into the slot), released once its 5.04 s have
        // left the sound card, as the recording of the sink shows it (the serial write and the
        // radio's taking it on top).
        ASSERT_EQ(ptt.size(), 2u) << "keyed once, released once";
        EXPECT_TRUE(ptt[0].on);
        EXPECT_GE(time_line.into(*slot_ms, ptt[0].at), 0);
        EXPECT_LE(time_line.into(*slot_ms, ptt[0].at), 500);
        EXPECT_FALSE(ptt[1].on);
        const auto last_sound = sink.last_sound();
        ASSERT_TRUE(last_sound) << "the recording of the sink heard nothing";
        EXPECT_NEAR(time_line.into(*slot_ms, *last_sound), 500 + 5040, 100);
        const auto tail_ms = std::chrono::duration_cast<milliseconds>(ptt[1].at - *last_sound).count();
        EXPECT_GE(tail_ms, -kRecordingLateMs) << "released before the signal had left the sound card";
        EXPECT_LT(tail_ms, 200) << "released " << tail_ms << " ms after the signal left the sound card";
    }
}

}  // namespace
}  // namespace wyr::transmit
