// The radio is never left keyed by a program that dies transmitting: killed outright or crashed
// at the "tx" state, hamlib's dummy rig behind a real rigctld is unkeyed by the watcher that
// outlives the program, and a start that finds the radio keyed with nothing of ours on the air
// unkeys it at the connection and says so.
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "../platform/audio/tests/audio_server.hpp"
#include "../transmit/tests/peer_process.hpp"
#include "program_launch.hpp"

namespace {

using namespace wyr::testing;
using wyr::transmit::testing::Rigctld;
using wyr::transmit::testing::loopback;
using nlohmann::json;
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
        ASSERT_TRUE(page.event("tx-state", [](const json& p) { return p["state"] == "tx"; }, 12s));
        ASSERT_EQ(transmitting(rigctld.port), true) << "keyed for the transmission";

        const auto killed = Clock::now();
        program.signal(sig);
        std::optional<bool> keyed;
        while ((keyed = transmitting(rigctld.port)) != false && Clock::now() - killed < 2s)
            std::this_thread::sleep_for(20ms);
        EXPECT_EQ(keyed, false) << "still keyed 2 s after the program died";
        EXPECT_EQ(program.exit_status(5s), 128 + sig);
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
    EXPECT_EQ(status["detail"], "the radio was transmitting with no transmission of ours running: PTT released");
    EXPECT_TRUE(folders.log_gets("[rig] the radio was transmitting with no transmission of ours running"))
        << folders.log();
}

}  // namespace
