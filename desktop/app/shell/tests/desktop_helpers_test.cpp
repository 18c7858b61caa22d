// The connectivity check on loopback (a connection, a refusal, a port that never answers), the
// system figures with a thread spinning, and which links the page may open.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "connectivity_check.hpp"
#include "maker_site.hpp"
#include "system_stats.hpp"

namespace wyr {
namespace {

using namespace std::chrono_literals;

// A listening socket on 127.0.0.1; with `fill` its queue of waiting connections is filled, so
// that a further one is never completed (the kernel drops its greeting).
class Listener {
public:
    // The address leaves the port at 0, so the system picks a free one and getsockname reads it
    // back. Without fill, connections complete although accept() is not called: the kernel
    // finishes them and keeps them in the queue of 16.
    explicit Listener(bool fill = false) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, fill ? 0 : 16);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        if (!fill) return;
        // A backlog of 0 still lets Linux queue a connection, so several clients are started to
        // use the room up. They are non-blocking because one that finds no room would otherwise
        // hang in connect().
        for (int i = 0; i < 4; ++i) {
            const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
            fillers_.push_back(client);
        }
        // The calls above merely start the connections; the pause lets them settle before a test
        // uses the port.
        std::this_thread::sleep_for(100ms);
    }
    ~Listener() {
        for (int client : fillers_) ::close(client);
        ::close(fd_);
    }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::vector<int> fillers_;
};

// A port that refuses: one that was listened on and closed again.
std::uint16_t refusing_port() {
    // port() is read before the destructor closes the socket on return, so the number handed out
    // has no listener behind it.
    const Listener closed;
    return closed.port();
}

TEST(ConnectivityCheck, TheFirstTargetThatConnectsAnswersAndTheRestAreNotTried) {
    const Listener open;
    const std::uint16_t refused = refusing_port();
    const Listener silent(/*fill=*/true);
    struct Case {
        const char* name;
        std::vector<HostPort> targets;
        bool connects;
    };
    const Case cases[] = {
        {"the maker's host connects", {{"127.0.0.1", open.port()}, {"127.0.0.1", refused}}, true},
        {"refused, then the public address", {{"127.0.0.1", refused}, {"127.0.0.1", open.port()}}, true},
        {"no such host, then the public address", {{"no-such-host.invalid", 443}, {"127.0.0.1", open.port()}}, true},
        {"a silent port times out, then the public address", {{"127.0.0.1", silent.port()}, {"127.0.0.1", open.port()}}, true},
        {"both refuse", {{"127.0.0.1", refused}, {"127.0.0.1", refused}}, false},
        {"silent and refused", {{"127.0.0.1", silent.port()}, {"127.0.0.1", refused}}, false},
        {"no target at all", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A row with the silent port has to run into the 500 ms limit. That such a row may still
        // expect success means a timeout on one target must leave the next one its chance. An
        // empty list counts as offline, just as failed targets do.
        const auto answer = net_check_blocking(c.targets, 500ms);
        EXPECT_EQ(answer.ok(), c.connects);
        if (!c.connects) {
            EXPECT_EQ(answer.error().text, "No internet connection");
            EXPECT_EQ(answer.error().code, ErrorCode::offline);
        }
    }
}

// Without a maker's host the check asks the public address alone; WYR_SERVICE_ENDPOINTS names
// both, the maker's host with the port of its address.
TEST(ConnectivityCheck, TheTargetsComeFromTheBuildOrTheEnvironment) {
    const char* old = ::getenv("WYR_SERVICE_ENDPOINTS");
    // Copied into a string, because the setenv calls below may invalidate the pointer that getenv
    // gave.
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("WYR_SERVICE_ENDPOINTS", "internet_check=https://127.0.0.1:9", 1);
    auto targets = connectivity_targets();
    // An ASSERT, since the next lines index into the list.
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].host, "127.0.0.1");
    EXPECT_EQ(targets[0].port, 9);
    ::setenv("WYR_SERVICE_ENDPOINTS", "maker_web=https://127.0.0.1:4443/,internet_check=https://127.0.0.1:9", 1);
    targets = connectivity_targets();
    ASSERT_EQ(targets.size(), 2u);
    // The maker's host comes first, with the port 4443 written in its address. That address ends
    // in a slash, and the product page address below must not double it.
    EXPECT_EQ(targets[0].port, 4443);
    EXPECT_EQ(product_page_url(), "https://127.0.0.1:4443/quorvane-decoder/");
    if (saved) ::setenv("WYR_SERVICE_ENDPOINTS", saved->c_str(), 1);
    else ::unsetenv("WYR_SERVICE_ENDPOINTS");
}

TEST(SystemStats, ASpinningThreadShowsInTheProgramsShareAndMemoryAddsUp) {
    SystemSampler sampler;
    // Sets the baseline that the second sample is measured against.
    const SystemStats first = sampler.sample();
    EXPECT_EQ(first.cpu, 0.0f) << "the first sample measures no load";
    EXPECT_EQ(first.app_cpu, 0.0f);
    // CPU time of all threads of this process from the system's own clock, a measure independent
    // of the /proc ticks that the sampler reads.
    const auto process_cpu_s = [] {
        timespec t{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    const double cpu_before = process_cpu_s();
    const auto wall_before = std::chrono::steady_clock::now();
    std::atomic<bool> stop = false;
    std::thread spinner([&] {
        // Relaxed order is enough: the flag just ends the loop and hands over no other data.
        while (!stop.load(std::memory_order_relaxed)) {
        }
    });
    std::this_thread::sleep_for(1s);
    // Read while the thread still spins and before the second sample, so the sampler's interval
    // encloses the one measured here.
    const double used_s = process_cpu_s() - cpu_before;
    const double wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    const SystemStats spinning = sampler.sample();
    stop = true;
    // The thread must be joined on every way out, since destroying a joinable std::thread ends the
    // program; for that reason no ASSERT stands between its start and this line.
    spinner.join();
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    // The share the program really had of the machine, whatever a loaded machine gave the
    // spinning thread; the sampler must see at least half of it (its clock ticks are coarse),
    // and an idle program would read near 0.
    const double had = 100.0 * used_s / wall_s / static_cast<double>(processors);
    // One second of CPU in one second of wall time on 8 processors makes had 12.5, so the sampler
    // must report more than 6.25.
    EXPECT_GT(spinning.app_cpu, 0.5 * had) << used_s << " s of CPU in " << wall_s << " s";
    EXPECT_LE(spinning.app_cpu, 100.0f);
    EXPECT_GT(spinning.cpu, 0.0f);
    EXPECT_LE(spinning.cpu, 100.0f);
    EXPECT_GT(spinning.mem_total, 0u);
    EXPECT_LE(spinning.mem_used, spinning.mem_total);
    EXPECT_GT(spinning.app_mem, 0u);
    std::vector<std::string> keys;
    const nlohmann::ordered_json answer = to_json(spinning);
    // ordered_json keeps the order of insertion, so the comparison below checks the order of the
    // keys as well as their names.
    for (const auto& [key, value] : answer.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"cpu", "mem_used", "mem_total", "app_cpu", "app_mem"}));
}

TEST(Links, OnlyThePermittedKindsOfLinkAreOpened) {
    const char* old = ::getenv("WYR_SERVICE_ENDPOINTS");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("WYR_SERVICE_ENDPOINTS", "maker_web=https://maker.example", 1);
    struct Case {
        std::string url;
        bool allowed;
    };
    // After the maker's host an accepted link ends or goes on with a slash, a question mark or a
    // hash, so a longer host that merely starts the same is refused. The scheme must be lower
    // case. The two long rows probe the length limit: the address up to its slash has 22
    // characters, so they are 3999 long, which passes, and 4000 long, which does not.
    const Case cases[] = {
        {"https://maker.example", true},
        {"https://maker.example/quorvane-decoder/", true},
        {"https://www.maker.example?ref=app", true},
        {"https://maker.example#top", true},
        {"https://maker.example.attacker.test/", false},
        {"HTTPS://maker.example/", false},
        {"http://maker.example/", false},
        {"https://www.qrz.com/db/K1ABC", true},
        {"https://www.qrz.com/db/K1ABC X", false},
        {"https://www.qrz.com/page", false},
        {"https://www.hamqth.com/G4ABC%2FP", true},
        {"https://clublog.org/logsearch/G4ABC", true},
        {"https://clublog.org/account", false},
        {"https://pskreporter.info/pskmap.html?callsign=G4ABC", true},
        {"https://pskreporter.info/cgi-bin/x", false},
        {"https://www.hamqth.com.attacker.test/", false},
        {"https://maker.example/a\"b", false},
        {"https://maker.example/\nx", false},
        {"https://maker.example/" + std::string(3999 - 22, 'a'), true},
        {"https://maker.example/" + std::string(4000 - 22, 'a'), false},
        {"", false},
        {"file:///etc/passwd", false},
        {"mailto:someone@elsewhere.example", false},
        {"javascript:alert(1)", false},
    };
    for (const Case& c : cases) EXPECT_EQ(link_allowed(c.url), c.allowed) << c.url;
    ::unsetenv("WYR_SERVICE_ENDPOINTS");
    EXPECT_FALSE(link_allowed("https://maker.example/")) << "without a maker's site, none of its links";
    // Nothing to do when the variable was not set before: the unsetenv above has already left it
    // that way.
    if (saved) ::setenv("WYR_SERVICE_ENDPOINTS", saved->c_str(), 1);
}

}  // namespace
}  // namespace wyr
