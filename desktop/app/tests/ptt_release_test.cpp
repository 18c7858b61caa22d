// The radio is never left keyed: killed outright or crashed at the "tx" state, the program's
// watcher unkeys hamlib's dummy rig behind a real rigctld; a start that finds the radio keyed
// with nothing of ours on the air unkeys it at the connection and says so; and a sound sink
// removed while transmitting ends the transmission and unkeys at once.
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "../platform/audio/tests/audio_server.hpp"
#include "../transmit/tests/peer_process.hpp"
#include "program_launch.hpp"

namespace {

using namespace wyr::testing;
using nlohmann::json;
using wyr::transmit::testing::loopback;
using wyr::transmit::testing::Rigctld;
using namespace std::chrono_literals;

// One command to rigctld on a connection of the test's own, as `rigctl` would send it; the
// first line of the answer, or none.
std::optional<std::string> ask_rigctld(std::uint16_t port, const std::string& command) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback(port);
    const timeval limit{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::optional<std::string> line;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = command + "\n";
        if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            std::string got;
            char c;
            while (::read(fd, &c, 1) == 1 && c != '\n') got += c;
            line = got;
        }
    }
    ::close(fd);
    return line;
}

// What `rigctl t` reads: whether the radio transmits.
std::optional<bool> transmitting(std::uint16_t port) {
    const auto answer = ask_rigctld(port, "t");
    if (!answer || (*answer != "0" && *answer != "1")) return std::nullopt;
    return *answer == "1";
}

json rigctld_config(std::uint16_t port) {
    return {{"cfg", {{"kind", "rigctld"}, {"rigctld_port", port}, {"poll_s", 30}}}};
}

// An FT4 message (slots of 7.5 s keep the wait short) at level 0: keyed and played, but silent,
// so the test's sound reaches no other test's capture.
json silent_cat_transmission() {
    return {{"req",
             {{"message", "CQ K1ABC FN42"}, {"freq_hz", 1500}, {"level", 0}, {"ptt", "cat"}, {"ft4", true}}}};
}

class PttAfterACrash : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_AUDIO_SERVER();
        ASSERT_TRUE(rigctld.ready());
        // A crash's core dump is no part of these tests.
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
    }
    Folders folders;
    Rigctld rigctld;
};

TEST_F(PttAfterACrash, TheWatcherUnkeysTheRadioWithinTwoSecondsOfTheProgramsDeath) {
    for (const int sig : {SIGKILL, SIGSEGV, SIGABRT}) {
        SCOPED_TRACE(::strsignal(sig));
        Program program(folders);
        Page page(program.first_line());
        const auto connected = page.reply("cat_connect", rigctld_config(rigctld.port));
        ASSERT_TRUE(connected && connected->contains("ok")) << (connected ? connected->dump() : "no answer");
        const auto started = page.reply("tx_start", silent_cat_transmission());
        ASSERT_TRUE(started && started->contains("ok")) << (started ? started->dump() : "no answer");
        ASSERT_TRUE(page.event(
            "tx-state", [](const json& p) { return p["state"] == "tx"; }, 12s));
        ASSERT_EQ(transmitting(rigctld.port), true) << "keyed for the transmission";

        const auto killed = Clock::now();
        program.signal(sig);
        std::optional<bool> keyed;
        while ((keyed = transmitting(rigctld.port)) != false && Clock::now() - killed < 2s)
            std::this_thread::sleep_for(20ms);
        EXPECT_EQ(keyed, false) << "still keyed 2 s after the program died";
        RecordProperty(
            std::string("unkeyed_after_ms_") + ::sigabbrev_np(sig),
            std::to_string(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed).count()));
        EXPECT_EQ(program.exit_status(5s), 128 + sig);
        // Said once the radio confirmed it (a status read), which may take the watcher a second
        // try: rigctld drops a client that comes in as its last one leaves.
        EXPECT_EQ(program.error_line_with("watcher"),
                  "wyr-decoder: the program ended with the radio keyed; its watcher released PTT");
    }
}

TEST_F(PttAfterACrash, AConnectionThatFindsTheRadioKeyedWithNothingOfOursOnTheAirUnkeysIt) {
    // As a program that died keyed without its watcher would have left it.
    ASSERT_EQ(ask_rigctld(rigctld.port, "T 1"), "RPRT 0");
    ASSERT_EQ(transmitting(rigctld.port), true);
    Program program(folders);
    Page page(program.first_line());
    const auto connected = page.reply("cat_connect", rigctld_config(rigctld.port));
    ASSERT_TRUE(connected && connected->contains("ok")) << (connected ? connected->dump() : "no answer");
    EXPECT_EQ(transmitting(rigctld.port), false) << "unkeyed by the time cat_connect answered";
    const json status = (*connected)["ok"];
    EXPECT_EQ(status["tx"], false);
    EXPECT_EQ(status["detail"],
              "the radio was transmitting with no transmission of ours running: PTT released");
    EXPECT_TRUE(folders.log_gets("[rig] the radio was transmitting with no transmission of ours running"))
        << folders.log();
}

// A PulseAudio daemon of the test's own whose only sink is a null sink: removed, it leaves the
// streams playing into it nowhere to go (the test server's other sinks would take them in).
class OneSinkAudioServer {
public:
    OneSinkAudioServer()
        : home_(folders_root()),
          socket_("unix:" + (home_ / "native").string()),
          daemon_(
              {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--log-level=error",
               "--load=module-native-protocol-unix auth-anonymous=1 socket=" + (home_ / "native").string(),
               "--load=module-null-sink sink_name=wyr_lost"},
              environment()) {
        // An idle null sink renders in blocks of two seconds; a low-latency recorder keeps them short.
        for (auto until = Clock::now() + 10s; Clock::now() < until; std::this_thread::sleep_for(50ms)) {
            if (pactl("list short sinks") == 0) break;
        }
        keeper_.emplace(std::vector<std::string>{"parec", "-d", "wyr_lost.monitor", "--latency-msec=20"},
                        environment());
        std::this_thread::sleep_for(2200ms);
    }
    ~OneSinkAudioServer() {
        keeper_.reset();
        daemon_.stop();
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }
    std::vector<std::string> environment() const {
        return {"PULSE_SERVER=" + socket_, "PULSE_RUNTIME_PATH=" + home_.string(),
                "PULSE_STATE_PATH=" + (home_ / "state").string()};
    }
    int pactl(const std::string& arguments) const {
        return std::system(("PULSE_SERVER=" + socket_ + " pactl " + arguments + " >/dev/null 2>&1").c_str());
    }
    int remove_the_sink() const { return pactl("unload-module module-null-sink"); }

private:
    static std::filesystem::path folders_root() {
        std::string pattern = (std::filesystem::temp_directory_path() / "wyr_one_sink.XXXXXX").string();
        return ::mkdtemp(pattern.data());
    }
    std::filesystem::path home_;
    std::string socket_;
    wyr::transmit::testing::PeerProcess daemon_;
    std::optional<wyr::transmit::testing::PeerProcess> keeper_;
};

TEST(PttAfterALostSink, ASinkRemovedWhileTransmittingEndsTheTransmissionAndUnkeysAtOnce) {
    SKIP_WITHOUT_AUDIO_SERVER();
    Rigctld rigctld;
    ASSERT_TRUE(rigctld.ready());
    OneSinkAudioServer audio;
    Folders folders;
    Program program(folders, audio.environment());
    Page page(program.first_line());
    const auto connected = page.reply("cat_connect", rigctld_config(rigctld.port));
    ASSERT_TRUE(connected && connected->contains("ok")) << (connected ? connected->dump() : "no answer");
    const auto started = page.reply("tx_start", silent_cat_transmission());
    ASSERT_TRUE(started && started->contains("ok")) << (started ? started->dump() : "no answer");
    ASSERT_TRUE(page.event(
        "tx-state", [](const json& p) { return p["state"] == "tx"; }, 12s));
    std::this_thread::sleep_for(500ms);  // playing
    ASSERT_EQ(transmitting(rigctld.port), true);

    ASSERT_EQ(audio.remove_the_sink(), 0);
    const auto removed = Clock::now();
    std::optional<bool> keyed;
    while ((keyed = transmitting(rigctld.port)) != false && Clock::now() - removed < 2s)
        std::this_thread::sleep_for(5ms);
    const auto unkeyed_after = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - removed);
    EXPECT_EQ(keyed, false);
    RecordProperty("unkeyed_after_ms", std::to_string(unkeyed_after.count()));
    EXPECT_LT(unkeyed_after.count(), 200) << "unkeyed " << unkeyed_after.count() << " ms after the sink went";
    const auto ended = page.event(
        "tx-state", [](const json& p) { return p["state"] != "tx"; }, 5s);
    ASSERT_TRUE(ended);
    EXPECT_EQ((*ended)["state"], "error");
    EXPECT_TRUE((*ended)["detail"].get<std::string>().starts_with("the sound output stopped: "))
        << ended->dump();
}

}  // namespace
