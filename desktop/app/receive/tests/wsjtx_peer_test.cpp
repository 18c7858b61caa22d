// The WSJT-X output against a real listener of the protocol: Debian's udp_daemon (from the
// wsjtx package), run as a black box that prints what it receives.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "engine.hpp"
#include "engine_test_opts.hpp"
#include "receive_test_support.hpp"
#include "test_support.hpp"
#include "virtual_display.hpp"
#include "wav_files.hpp"
#include "wsjtx_output.hpp"

extern char** environ;

namespace wyr {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kUdpDaemon = "/usr/bin/udp_daemon";
constexpr const char* kMessageAggregator = "/usr/bin/message_aggregator";
// message_aggregator listens where WSJT-X's listeners do by default.
constexpr std::uint16_t kAggregatorPort = 2237;

std::uint16_t free_udp_port() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    socklen_t size = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
    ::close(fd);
    return ntohs(local.sin_port);
}

// A peer program, its output (both streams) going to `log`; `environment` adds to ours.
class PeerProgram {
public:
    PeerProgram(std::vector<std::string> argv, const fs::path& log, std::vector<std::string> environment = {}) {
        std::vector<char*> args;
        for (auto& arg : argv) args.push_back(arg.data());
        args.push_back(nullptr);
        std::vector<char*> env;
        for (auto& entry : environment) env.push_back(entry.data());
        for (char** entry = environ; *entry != nullptr; ++entry) env.push_back(*entry);
        env.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        started_ = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), env.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~PeerProgram() { stop(); }
    bool started() const { return started_; }
    void stop() {
        if (!started_) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        started_ = false;
    }

private:
    pid_t pid_ = 0;
    bool started_ = false;
};

// udp_daemon on `port`.
struct UdpDaemon : PeerProgram {
    UdpDaemon(std::uint16_t port, const fs::path& log) : PeerProgram({kUdpDaemon, "-p", std::to_string(port)}, log) {}
};

std::string file_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whether a socket on this machine has bound UDP `port`, over IPv4 or IPv6: the peer listens.
bool udp_port_bound(std::uint16_t port) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ":%04X", port);
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the column names
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local;
            fields >> slot >> local;
            if (local.ends_with(suffix)) return true;
        }
    }
    return false;
}

// Polls `done` every 10 ms; false when `limit` passed first.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    for (const auto until = std::chrono::steady_clock::now() + limit; !done();) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(WsjtxPeer, UdpDaemonHearsOurHeartbeatStatusDecodesAndLoggedContact) {
    if (!fs::exists(kUdpDaemon))
        GTEST_SKIP() << "needs udp_daemon (Debian's wsjtx package; scripts/install.sh)";
    testing::ScopedFolders folders;
    const fs::path slots = folders.root() / "slots";
    fs::create_directories(slots);
    // One recorded slot of two stations, replayed.
    ASSERT_TRUE(write_slot_wav((slots / "191111_110115.wav").string(),
                               testing::ft8_slot({{"CQ K1ABC FN42", 1200.0}, {"G4XYZ W9XYZ -15", 1800.0}}))
                    .ok());
    const fs::path log = folders.root() / "udp_daemon.txt";
    const std::uint16_t port = free_udp_port();
    UdpDaemon daemon(port, log);
    ASSERT_TRUE(daemon.started());
    ASSERT_TRUE(eventually([&] { return udp_port_bound(port); }, 30s)) << "udp_daemon never listened";

    testing::RecordingEvents events;
    auto output = std::make_shared<UdpWsjtxOutput>(events);
    Engine engine(events, output);
    DecoderOpts opts = testing::engine_test_opts();
    opts.udp = true;
    opts.udp_port = port;
    opts.udp_id = "WYR";
    opts.my_call = "G4XYZ";
    opts.grid = "IO91";
    opts.dial_khz = 14074.0;
    ASSERT_TRUE(engine.start_rx(ReplaySource{slots.string(), 200.0}, opts).ok());
    ASSERT_TRUE(events.wait_for(
        [](const std::vector<testing::SentEvent>& sent) {
            return std::any_of(sent.begin(), sent.end(), [](const testing::SentEvent& e) {
                return e.payload.contains("message") && e.payload["message"] == "replay finished";
            });
        },
        900s));
    const auto decodes = events.named({"decode"});
    ASSERT_EQ(decodes.size(), 2u);

    output->send_status(engine.state().opts(),
                        UdpTx{"K1ABC", "FN42", "-10", true, false, "K1ABC G4XYZ -10", 1200});
    LoggedQso qso{"K1ABC",
                  "FN42",
                  14'074'000,
                  "FT8",
                  "-10",
                  "-12",
                  "G4XYZ",
                  "IO91",
                  "nice",
                  1'573'470'000'000,
                  1'573'470'075'000,
                  "<call:5>K1ABC <gridsquare:4>FN42 <mode:3>FT8 <eor>"};
    EXPECT_TRUE(output->send_qso_logged(engine.state().opts(), qso));
    // The logged QSO's two messages are the last sent; once both are printed, so is the rest.
    EXPECT_TRUE(eventually(
        [&] {
            const std::string heard = file_text(log);
            return heard.find("Logged K1ABC") != std::string::npos &&
                   heard.find("<call:5>K1ABC") != std::string::npos;
        },
        30s));
    daemon.stop();

    const std::string heard = file_text(log);
    std::cout << "udp_daemon printed:\n" << heard << std::endl;
    EXPECT_NE(heard.find("Discovered WSJT-X instance: WYR"), std::string::npos);
    EXPECT_NE(heard.find("v1.3.10 (qv)"), std::string::npos);
    EXPECT_NE(heard.find("Dial frequency changed to 14074000"), std::string::npos);
    EXPECT_NE(heard.find("Mode changed to FT8"), std::string::npos);
    for (const auto& decode : decodes) {
        const std::string message = decode.payload["message"];
        EXPECT_NE(heard.find("Decoded " + message), std::string::npos) << message;
    }
    EXPECT_NE(heard.find("Logged K1ABC grid: FN42"), std::string::npos);
    EXPECT_NE(heard.find("time_on: QDateTime(2019-11-11 11:00:00.000 UTC"), std::string::npos);
    EXPECT_NE(heard.find("time_off: QDateTime(2019-11-11 11:01:15.000 UTC"), std::string::npos);
    EXPECT_NE(heard.find("<programid:16>Quorvane Decoder\n<EOH>\n<call:5>K1ABC"), std::string::npos);
}

// udp_daemon forgets a client that has been silent for about half a minute, and at once one
// that says Close. With reception never started: beats keep the output known, the radio's move
// is told, a logged contact arrives, and the Close at the end removes it.
TEST(WsjtxPeer, UdpDaemonKeepsFollowingTheOutputWithoutReceptionUntilItsClose) {
    if (!fs::exists(kUdpDaemon))
        GTEST_SKIP() << "needs udp_daemon (Debian's wsjtx package; scripts/install.sh)";
    testing::ScopedFolders folders;
    const fs::path log = folders.root() / "udp_daemon.txt";
    const std::uint16_t port = free_udp_port();
    UdpDaemon daemon(port, log);
    ASSERT_TRUE(daemon.started());
    ASSERT_TRUE(eventually([&] { return udp_port_bound(port); }, 30s)) << "udp_daemon never listened";
    const auto printed = [&](const std::string& text) {
        return eventually([&] { return file_text(log).find(text) != std::string::npos; }, 20s);
    };

    testing::RecordingEvents events;
    std::atomic<std::uint64_t> rig_hz{14'074'000};
    auto output = std::make_shared<UdpWsjtxOutput>(events, [&rig_hz] { return rig_hz.load(); });
    Engine engine(events, output);
    DecoderOpts opts = testing::engine_test_opts();
    opts.udp = true;
    opts.udp_port = port;
    opts.udp_id = "WYR";
    engine.set_decoder_opts(opts);
    EXPECT_TRUE(printed("Discovered WSJT-X instance: WYR"));
    EXPECT_TRUE(printed("Dial frequency changed to 14074000"));
    rig_hz = 7'074'000;
    EXPECT_TRUE(printed("Dial frequency changed to 7074000"));

    LoggedQso qso{"K1ABC", "FN42", 7'074'000, "FT8", "-10", "-12", "G4XYZ", "IO91", "", 1'573'470'000'000,
                  1'573'470'075'000, "<call:5>K1ABC <eor>"};
    EXPECT_TRUE(output->send_qso_logged(engine.state().opts(), qso));
    EXPECT_TRUE(printed("Logged K1ABC grid: FN42"));

    // Longer than udp_daemon waits for a silent client: only the beats keep it.
    const auto quiet_until = std::chrono::steady_clock::now() + 45s;
    while (std::chrono::steady_clock::now() < quiet_until) {
        ASSERT_EQ(file_text(log).find("Removed"), std::string::npos) << "udp_daemon forgot the output:\n"
                                                                      << file_text(log);
        std::this_thread::sleep_for(500ms);
    }
    output->close();
    // Far sooner than its silence rule: the Close did it.
    EXPECT_TRUE(eventually([&] { return file_text(log).find("Removed WSJT-X instance: WYR") != std::string::npos; },
                           10s));
    daemon.stop();
    std::cout << "udp_daemon printed:\n" << file_text(log) << std::endl;
}

std::size_t count_named(const std::vector<testing::SentEvent>& events, const std::string& name) {
    return static_cast<std::size_t>(
        std::count_if(events.begin(), events.end(), [&](const testing::SentEvent& e) { return e.name == name; }));
}

// message_aggregator under its own X server, driven as an operator would: it shows the decodes of
// two receptions in one client window, a double-click on the decode answers it with a Reply, and
// its Auto Off and Halt Tx buttons send the two kinds of Halt Tx, all to the port it heard from.
TEST(WsjtxPeer, MessageAggregatorsReplyAndHaltsReachTheOutputAfterTwoReceptionRestarts) {
    if (!fs::exists(kMessageAggregator))
        GTEST_SKIP() << "needs message_aggregator (Debian's wsjtx package; scripts/install.sh)";
    if (udp_port_bound(kAggregatorPort))
        GTEST_SKIP() << "UDP port " << kAggregatorPort << " is taken: message_aggregator listens there";
    testing::ScopedFolders folders;
    testing::VirtualDisplay display(folders.root());
    ASSERT_TRUE(display.up()) << "Xvfb did not start";
    const fs::path runtime = folders.root() / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    PeerProgram aggregator({kMessageAggregator}, folders.root() / "message_aggregator.txt",
                           {display.variable(), "HOME=" + folders.home().string(), "XDG_RUNTIME_DIR=" + runtime.string()});
    ASSERT_TRUE(aggregator.started());
    ASSERT_TRUE(eventually([] { return udp_port_bound(kAggregatorPort); }, 30s)) << "message_aggregator never listened";

    const fs::path slots = folders.root() / "slots";
    fs::create_directories(slots);
    ASSERT_TRUE(
        write_slot_wav((slots / "191111_110115.wav").string(), testing::ft8_slot({{"CQ K1ABC FN42", 1200.0}})).ok());
    testing::RecordingEvents events;
    auto output = std::make_shared<UdpWsjtxOutput>(events);
    Engine engine(events, output);
    DecoderOpts opts = testing::engine_test_opts();
    opts.udp = true;
    opts.udp_port = kAggregatorPort;
    opts.udp_id = "WYR";
    opts.my_call = "G4XYZ";
    opts.grid = "IO91";
    engine.set_decoder_opts(opts);
    for (std::size_t run = 1; run <= 2; ++run) {
        ASSERT_TRUE(engine.start_rx(ReplaySource{slots.string(), 200.0}, opts).ok());
        ASSERT_TRUE(events.wait_for([&](const auto& sent) { return count_named(sent, "decode") == run; }, 300s));
        engine.stop_receive();
    }
    // Transmitting, so that its halt buttons are enabled.
    output->send_status(engine.state().opts(), UdpTx{"", "", "", true, true, "CQ G4XYZ IO91", 1500, 1500});

    // The decode's row, in the colour of a CQ.
    std::optional<testing::VirtualDisplay::Point> row;
    ASSERT_TRUE(eventually(
        [&] {
            row = display.find([](auto c) { return c.r == 200 && c.g == 255 && c.b == 200; });
            return row.has_value();
        },
        30s))
        << "message_aggregator never showed the decode";
    display.double_click(*row);
    ASSERT_TRUE(events.wait_for([](const auto& sent) { return count_named(sent, "udp-reply") > 0; }, 20s))
        << "no Reply reached the output";
    const auto reply = events.named({"udp-reply"}).front().payload;
    EXPECT_EQ(reply["message"], "CQ K1ABC FN42");
    EXPECT_EQ(reply["df"], 1200);

    display.press_alt('a');  // Auto Off
    EXPECT_TRUE(events.wait_for_event("udp-halt", {{"auto_only", true}}, 20s));
    display.press_alt('h');  // Halt Tx
    EXPECT_TRUE(events.wait_for_event("udp-halt", {{"auto_only", false}}, 20s));
}

}  // namespace
}  // namespace wyr
