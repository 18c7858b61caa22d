// What one misbehaving client can make the program hold, and what it cannot take from the others.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "bridge_server.hpp"
#include "bridge_test_client.hpp"

namespace {
using nlohmann::json;
using wyr::testing::call;
using wyr::testing::next_frame;
using wyr::testing::RunningBridge;
using wyr::testing::WebSocket;
using Clock = std::chrono::steady_clock;
namespace net = boost::asio;
namespace websocket = boost::beast::websocket;

constexpr std::size_t kMiB = 1024 * 1024;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
// The program's rules at sizes of kilobytes: a test that moved the default megabytes would check
// the same rule and spend minutes of its run copying them under the sanitizers.
constexpr wyr::BridgeLimits kSmallLimits{.frame_bytes = 64 * 1024, .queue_bytes = 64 * 1024};

// "big" answers a mebibyte; "size" the length of its "blob", "slow_size" too after holding its
// thread for three seconds.
class TestCommands : public wyr::CommandHandler {
public:
    void invoke(const std::string& cmd, json args, wyr::CommandReply reply, const std::string&) override {
        if (cmd == "big") {
            ++big_calls;
            return reply(wyr::Result<json>(std::string(kMiB, 'x')));
        }
        if (cmd == "slow_size") std::this_thread::sleep_for(std::chrono::seconds(3));
        if (cmd == "size" || cmd == "slow_size")
            return reply(wyr::Result<json>(args["blob"].get_ref<const std::string&>().size()));
        reply(wyr::Result<json>(0));
    }
    std::atomic<int> big_calls{0};
};

std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Waits until done() holds, for at most timeout.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Reads frames until the connection fails; answers how many arrived.
int frames_until_closed(WebSocket& ws) {
    int frames = 0;
    try {
        for (;;) {
            next_frame(ws);
            ++frames;
        }
    } catch (const boost::system::system_error&) {}
    return frames;
}

// A call frame of exactly `bytes` bytes; blob_bytes of them are its blob.
std::string call_of_size(const std::string& cmd, std::size_t bytes, std::size_t* blob_bytes = nullptr) {
    const std::size_t frame = json{{"id", 1}, {"cmd", cmd}, {"args", {{"blob", ""}}}}.dump().size();
    if (blob_bytes != nullptr) *blob_bytes = bytes - frame;
    return json{{"id", 1}, {"cmd", cmd}, {"args", {{"blob", std::string(bytes - frame, 'b')}}}}.dump();
}

TEST(BridgeLimits, AWindowThatStopsReadingIsCutOffWhileTheOthersKeepReceiving) {
    TestCommands commands;
    RunningBridge bridge(commands, {.queue_bytes = kMiB});
    net::io_context client;
    WebSocket slow(client), live(client);
    // A small receive buffer keeps the kernel from taking in megabytes for the window that does
    // not read.
    slow.next_layer().open(net::ip::tcp::v4());
    slow.next_layer().set_option(net::socket_base::receive_buffer_size(4096));
    bridge.connect(slow, "&label=popout-log");
    bridge.connect(live);
    // Answered once the server holds both as windows that get events.
    for (WebSocket* ws : {&slow, &live}) ASSERT_EQ(call(*ws, {{"id", 0}, {"cmd", "ui_alive"}})["ok"], 0);

    // 120 events of 70 kB: more than the queue bound, that receive buffer and the largest send
    // buffer the kernel grows to (4 MiB) together. Each is larger than a loopback segment (a
    // smaller one waits for the acknowledgement of the one before) and a small part of the bound.
    constexpr int kEvents = 120;
    const std::string filler(70'000, 'e');
    std::atomic<int> received{0};
    std::thread reader([&] {
        try {
            for (;;) {
                next_frame(live);
                ++received;
            }
        } catch (const boost::system::system_error&) {}
    });
    bool live_kept_up = true;
    for (int i = 0; i < kEvents && live_kept_up; ++i) {
        bridge.server.emit("decode", {{"n", i}, {"filler", filler}});
        live_kept_up = eventually([&] { return received > i; });
        EXPECT_TRUE(live_kept_up) << "the reading window stalled at " << i;
    }
    EXPECT_LT(frames_until_closed(slow), kEvents) << "the window that did not read was never cut off";
    bridge.server.emit("slot", {{"cycle", 1}});
    EXPECT_TRUE(eventually([&] { return received == kEvents + 1; }));
    // Ends the reader's blocking read (closing the socket would not).
    live.next_layer().shutdown(net::ip::tcp::socket::shutdown_both);
    reader.join();
}

TEST(BridgeLimits, ASlowWindowGetsTheLatestDisplayOnlyEventsAndEveryOrdinaryOne) {
    TestCommands commands;
    RunningBridge bridge(commands);
    net::io_context client;
    WebSocket slow(client);
    slow.next_layer().open(net::ip::tcp::v4());
    slow.next_layer().set_option(net::socket_base::receive_buffer_size(4096));
    slow.read_message_max(32 * kMiB);
    bridge.connect(slow);
    ASSERT_EQ(call(slow, {{"id", 0}, {"cmd", "ui_alive"}})["ok"], 0);

    // Twice what the sockets' buffers hold (the kernel grows a send buffer to 4 MiB at most):
    // its write waits for the window to read.
    bridge.server.emit("decode", {{"n", 0}, {"filler", std::string(8 * kMiB, 'e')}});
    for (int i = 1; i <= 50; ++i) {
        bridge.server.emit("level", {{"peak", i}});
        bridge.server.emit("wf-rows", {{"t_ms", i}});
        if (i % 25 == 0) bridge.server.emit("decode", {{"n", i}});
    }
    bridge.server.emit("slot", {{"cycle", 1}});

    EXPECT_EQ(next_frame(slow)["payload"]["n"], 0);
    const json expected[] = {
        {{"event", "level"}, {"payload", {{"peak", 50}}}},
        {{"event", "wf-rows"}, {"payload", {{"t_ms", 50}}}},
        {{"event", "decode"}, {"payload", {{"n", 25}}}},
        {{"event", "decode"}, {"payload", {{"n", 50}}}},
        {{"event", "slot"}, {"payload", {{"cycle", 1}}}},
    };
    for (const json& frame : expected) EXPECT_EQ(next_frame(slow), frame);
}

TEST(BridgeLimits, AnswersThatAreNeverReadDoNotGrowTheProgramsMemoryBeyondTheBound) {
    TestCommands commands;
    // A bound far below what the answers add up to; the program's own bound would only make the
    // server produce more answers before it cuts the connection.
    RunningBridge bridge(commands, {.queue_bytes = 4 * kMiB});
    net::io_context client;
    WebSocket ws(client);
    bridge.connect(ws);
    const std::size_t before = resident_bytes();
    std::atomic<std::size_t> peak{before};
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
        while (sampling) {
            peak = std::max(peak.load(), resident_bytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    // 500 calls answered with a mebibyte each, none of them read. Every call runs, cut off or
    // not; under a sanitizer, where only the cut-off is checked, 50 of them still answer far more
    // than the bound and the sockets' buffers hold.
    constexpr int kCalls = kSanitized ? 50 : 500;
    for (int i = 0; i < kCalls; ++i) ws.write(net::buffer(json{{"id", i}, {"cmd", "big"}}.dump()));
    // The server stops taking calls once it has cut the connection off; wait until it is quiet.
    int last = -1;
    while (commands.big_calls != last && commands.big_calls < kCalls) {
        last = commands.big_calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    sampling = false;
    sampler.join();

    EXPECT_LT(frames_until_closed(ws), kCalls);
    const std::size_t growth = peak - before;
    RecordProperty("resident_growth_mib", static_cast<int>(growth / kMiB));
    // The sanitizers' shadow memory and quarantine grow with every allocation, so the resident
    // size says nothing about the bridge here.
    if (kSanitized) GTEST_SKIP() << "resident size grew by " << growth / kMiB << " MiB under a sanitizer";
    EXPECT_LT(growth, 100 * kMiB) << "resident size grew by " << growth / kMiB << " MiB";
}

TEST(BridgeLimits, FramesUpToTheLimitAreTakenLargerOnesRefused) {
    TestCommands commands;
    RunningBridge bridge(commands, kSmallLimits);
    const std::size_t limit = kSmallLimits.frame_bytes;
    struct Case {
        std::size_t bytes;
        bool answered;
    };
    for (const Case& c : {Case{limit - 1024, true}, Case{limit, true}, Case{limit + 1, false}}) {
        net::io_context client;
        WebSocket ws(client);
        bridge.connect(ws);
        std::size_t blob_bytes = 0;
        const std::string frame = call_of_size("size", c.bytes, &blob_bytes);
        ASSERT_EQ(frame.size(), c.bytes);
        if (c.answered) {
            ws.write(net::buffer(frame));
            EXPECT_EQ(next_frame(ws)["ok"], blob_bytes) << c.bytes;
        } else {
            boost::system::error_code ec;
            ws.write(net::buffer(frame), ec);
            EXPECT_EQ(frames_until_closed(ws), 0) << c.bytes;
        }
    }
}

TEST(BridgeLimits, ALargeSlowCallDoesNotHoldAnotherWindowsCall) {
    TestCommands commands;
    RunningBridge bridge(commands, kSmallLimits);
    net::io_context client;
    WebSocket busy(client), other(client);
    bridge.connect(busy);
    bridge.connect(other);

    const std::string frame = call_of_size("slow_size", kSmallLimits.frame_bytes - 1024);
    busy.write(net::buffer(frame));
    const auto start = Clock::now();
    EXPECT_EQ(call(other, {{"id", 2}, {"cmd", "ui_alive"}})["id"], 2);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2)) << "the other window waited for the slow call";
    EXPECT_TRUE(next_frame(busy).contains("ok"));
}

TEST(BridgeLimits, ConnectionsOverTheBoundAreRefusedUntilOneCloses) {
    TestCommands commands;
    RunningBridge bridge(commands, {.connections = 3});
    net::io_context client;
    WebSocket first(client), second(client), third(client);
    for (WebSocket* ws : {&first, &second, &third}) bridge.connect(*ws);
    {
        WebSocket refused(client);
        EXPECT_THROW(bridge.connect(refused), boost::system::system_error);
    }
    first.close(websocket::close_code::normal);
    EXPECT_TRUE(eventually([&] {
        WebSocket again(client);
        try {
            bridge.connect(again);
            return call(again, {{"id", 1}, {"cmd", "ui_alive"}})["ok"] == 0;
        } catch (const boost::system::system_error&) {
            return false;
        }
    }));
}

}  // namespace
