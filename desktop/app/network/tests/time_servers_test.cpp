// The SNTP exchange and the synchroniser over real UDP on the loopback: against a scripted
// server in this test (for answers a real server does not give) and against Debian's chrony.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "clock_synchroniser.hpp"
#include "corrected_clock.hpp"
#include "scripted_sntp_server.hpp"
#include "time_sync_test_support.hpp"
#include "udp_datagram_transport.hpp"

extern char** environ;

namespace wyr {
namespace {

using namespace std::chrono_literals;
using testing::answer_to;
using testing::Bytes;
using testing::loopback_udp_socket;
using testing::ScriptedSntpServer;
using Answer = std::variant<wire::TimeSample, std::string>;

constexpr std::int64_t kAheadUs = 2'500'000;

const ScriptedSntpServer::Script ahead = testing::ahead_by(kAheadUs);

struct WireCase {
    const char* name;
    ScriptedSntpServer::Script script;
    std::chrono::milliseconds spacing;
    // Empty: a sample 2.5 s ahead is expected.
    std::string error;
    // The exchange ends on the answer, not at its timeout.
    bool at_once;
};

TEST(SntpOverUdp, TakesTheRightAnswerAndEndsOnTheServersRefusals) {
    // A case that waits its timeout out waits the short one; one that ends at once gets a long
    // one, so that a loaded machine's slow answer cannot look like a timeout. Ending at once is
    // ending far before it.
    // The short answers keep coming for twice the short timeout, each 100 ms after the last, so
    // only a stall of most of a second between two of them could end that case without one.
    constexpr auto kTimeout = 1s;
    constexpr auto kAtOnceTimeout = 60s;
    const WireCase cases[] = {
        {"2.5 s ahead", ahead, 0ms, "", true},
        {"kiss-of-death",
         [](const Bytes& r) {
             return std::vector<Bytes>{answer_to(r, 0, 0x24, 0), answer_to(r, 0)};
         },
         0ms, "the time server asked us to slow down (kiss-of-death)", true},
        {"leap indicator 3", [](const Bytes& r) { return std::vector<Bytes>{answer_to(r, 0, 0xE4)}; }, 0ms,
         "the time server is not itself in time", true},
        {"a foreign originate, then the right one",
         [](const Bytes& r) {
             Bytes foreign = answer_to(r, 0);
             foreign[31] ^= 0xFF;
             return std::vector<Bytes>{foreign, answer_to(r, kAheadUs)};
         },
         0ms, "", true},
        {"47 bytes, again and again",
         [](const Bytes& r) {
             Bytes short_answer = answer_to(r, 0);
             short_answer.resize(47);
             return std::vector<Bytes>(20, short_answer);
         },
         100ms, "the time server's answer was too short", false},
        {"silence", [](const Bytes&) { return std::vector<Bytes>{}; }, 0ms, " did not answer in time", false},
    };
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSntpServer server(c.script, c.spacing);
        const auto started = std::chrono::steady_clock::now();
        const Answer answer = udp_sntp_query(server.name(), c.at_once ? kAtOnceTimeout : kTimeout);
        const auto took = std::chrono::steady_clock::now() - started;
        if (c.error.empty()) {
            ASSERT_TRUE(std::holds_alternative<wire::TimeSample>(answer)) << std::get<std::string>(answer);
            const auto& sample = std::get<wire::TimeSample>(answer);
            // The server stamps its answer somewhere between our send and our receive, so the
            // offset is off by at most half the round trip, however slow the machine was.
            EXPECT_LE(std::abs(sample.offset_us - kAheadUs), sample.delay_us / 2 + 100);
            EXPECT_EQ(sample.address, "127.0.0.1");
            EXPECT_EQ(sample.stratum, 3);
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(answer));
            EXPECT_NE(std::get<std::string>(answer).find(c.error), std::string::npos)
                << std::get<std::string>(answer);
        }
        if (c.at_once) {
            EXPECT_LT(took, kAtOnceTimeout / 2);
        } else {
            EXPECT_GE(took, kTimeout);
        }
    }
}

TEST(SntpOverUdp, AsksOverIPv4WhenTheNameAlsoHasAnIPv6Address) {
    ScriptedSntpServer server(ahead);
    const Answer answer = udp_sntp_query("localhost:" + std::to_string(server.port()), 1s);
    ASSERT_TRUE(std::holds_alternative<wire::TimeSample>(answer)) << std::get<std::string>(answer);
    EXPECT_EQ(std::get<wire::TimeSample>(answer).address, "127.0.0.1");
}

TEST(SntpOverUdp, NamesAServerThatCannotBeFound) {
    const Answer answer = udp_sntp_query("no-such-host.invalid", 1s);
    ASSERT_TRUE(std::holds_alternative<std::string>(answer));
    EXPECT_EQ(std::get<std::string>(answer), "could not find no-such-host.invalid (no internet?)");
}

class TimeServersTest : public ::testing::Test {
protected:
    void SetUp() override { clear_clock_offset(); }
    void TearDown() override { clear_clock_offset(); }
};

TEST_F(TimeServersTest, AServerTwoAndAHalfSecondsAheadMovesTheCorrectedClockAfterAgreeingAnswers) {
    ScriptedSntpServer server(ahead);
    testing::TimeSyncEvents events;
    ClockSynchroniser sync(udp_sntp_query, {server.name()}, events);
    sync.configure(true, "auto", 30);
    const auto status = events.wait_for_checks(1);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->at("synced")) << status->dump();
    EXPECT_TRUE(clock_offset_valid());
    // Off by at most half the round trip of the answers it agreed on.
    const double half_rtt_us = status->at("rtt_ms").get<double>() * 500.0;
    EXPECT_LE(std::abs(static_cast<double>(clock_offset_us() - kAheadUs)), half_rtt_us + 100.0)
        << status->dump();
}

// chronyd in the foreground, serving NTP on a free loopback port from this machine's clock,
// with a throw-away configuration and folder; stopped by its pid.
class ChronyServer {
public:
    // Why it cannot run here, if it cannot.
    static std::optional<std::string> unavailable() {
        if (::geteuid() != 0) return "chronyd serves only when started as root";
        if (!std::filesystem::exists(kChronyd))
            return "chronyd is not installed (scripts/install.sh installs chrony)";
        return std::nullopt;
    }

    ChronyServer() {
        std::string pattern = (std::filesystem::temp_directory_path() / "wyr_chrony.XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
        port_ = free_udp_port();
        const std::filesystem::path config = folder_ / "chrony.conf";
        std::ofstream(config) << "port " << port_
                              << "\nbindaddress 127.0.0.1\nallow 127.0.0.1\nlocal stratum 8\n"
                              << "cmdport 0\nbindcmdaddress /\ndriftfile " << (folder_ / "drift").string()
                              << "\npidfile " << (folder_ / "chronyd.pid").string() << "\n";
        const std::string log = (folder_ / "chronyd.log").string();
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
        const std::string config_text = config.string();
        // -x: never touch the system clock; -d: stay in the foreground; -u root: keep the
        // rights to the throw-away folder.
        std::vector<const char*> argv = {kChronyd, "-x", "-d", "-u", "root", "-f", config_text.c_str(),
                                         nullptr};
        const int spawned =
            posix_spawn(&pid_, kChronyd, &files, nullptr, const_cast<char* const*>(argv.data()), environ);
        posix_spawn_file_actions_destroy(&files);
        if (spawned != 0) pid_ = 0;
    }
    ~ChronyServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    std::string name() const { return "127.0.0.1:" + std::to_string(port_); }
    // Whether it answers within `limit`; its log otherwise.
    std::optional<std::string> wait_until_serving(std::chrono::seconds limit) const {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (std::holds_alternative<wire::TimeSample>(udp_sntp_query(name(), 200ms))) return std::nullopt;
            std::this_thread::sleep_for(50ms);
        }
        std::ifstream in(folder_ / "chronyd.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    static constexpr const char* kChronyd = "/usr/sbin/chronyd";

    static std::uint16_t free_udp_port() {
        const auto [fd, port] = loopback_udp_socket();
        ::close(fd);
        return port;
    }

    std::filesystem::path folder_;
    std::uint16_t port_ = 0;
    pid_t pid_ = 0;
};

TEST_F(TimeServersTest, ARealServerOnThisMachineBringsTheClockInStepWithinOneCheck) {
    if (const auto why = ChronyServer::unavailable()) GTEST_SKIP() << *why;
    ChronyServer chrony;
    if (const auto log = chrony.wait_until_serving(10s)) FAIL() << "chronyd did not serve: " << *log;

    testing::TimeSyncEvents events;
    ClockSynchroniser sync(udp_sntp_query, {"192.0.2.1"}, events);
    sync.configure(true, chrony.name(), 30);
    const auto status = events.wait_for_checks(1);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->at("synced")) << status->dump();
    EXPECT_EQ(status->at("checks_ok"), 1);
    EXPECT_EQ(status->at("stratum"), 8);
    EXPECT_EQ(status->at("address"), "127.0.0.1");
    // The server reads this machine's clock: the offset is all rounding and scheduling.
    RecordProperty("offset_ms", std::to_string(status->at("offset_ms").get<double>()));
    RecordProperty("rtt_ms", std::to_string(status->at("rtt_ms").get<double>()));
    EXPECT_LT(std::abs(status->at("offset_ms").get<double>()), 5.0);
    EXPECT_TRUE(clock_offset_valid());
}

}  // namespace
}  // namespace wyr
