/*
 * Drives the FLRig back end through its XML-RPC calls over HTTP, mostly against a scripted peer on
 * loopback and once against an installed FLRig. The peer cuts each request out of the received
 * bytes with http_request, and the test's callback picks an answer by method name or connection
 * number, with an optional delay, close or reset. Since each call has its own connection, the
 * connection number is also the call number, which lets a test fail one chosen call. Callbacks run
 * outside the test's thread, so state changed during a run is atomic or under a mutex.
 */
#include "flrig_rig.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <atomic>
#include <mutex>
#include <thread>

#include "cat.hpp"
#include "cat_breaks.hpp"
#include "peer_process.hpp"
#include "receive_test_support.hpp"
#include "resource_counts.hpp"
#include "scripted_peer.hpp"

namespace wyr::transmit {
namespace {

using namespace std::chrono_literals;
using testing::PeerProcess;
using testing::ScriptedPeer;
using Answer = ScriptedPeer::Answer;
using wyr::testing::RecordingEvents;

// One whole HTTP request: the header and as many body bytes as it announces.
std::optional<std::string> http_request(std::string& received) {
    // Gives nothing, and leaves the buffer alone, until a whole request is there.
    const auto header_end = received.find("\r\n\r\n");
    if (header_end == std::string::npos) return std::nullopt;
    const auto length_at = received.find("Content-Length: ");
    // 16 is the length of "Content-Length: ". A match beyond the header's end does not count, and
    // neither does a missing one, as npos is never below header_end; the length is then 0.
    const std::size_t length = length_at < header_end ? std::stoul(received.substr(length_at + 16)) : 0;
    // The 4 is the blank line that ends the header: a header end at 150 with a length of 95 needs
    // 249 bytes.
    if (received.size() < header_end + 4 + length) return std::nullopt;
    std::string request = received.substr(0, header_end + 4 + length);
    // Only this request is taken out; bytes after it stay for the next call.
    received.erase(0, request.size());
    return request;
}

// The request must contain the tag; 12 is the length of "<methodName>".
std::string method_of(const std::string& request) {
    const auto start = request.find("<methodName>") + 12;
    return request.substr(start, request.find("</methodName>") - start);
}

// FLRig answers one call per connection, then closes it.
Answer reply(const std::string& value, std::chrono::milliseconds delay = 0ms) {
    const std::string body = "<?xml version=\"1.0\"?>\r\n<methodResponse><params><param>\r\n\t<value>" +
                             value + "</value>\r\n</param></params></methodResponse>\r\n";
    // The name is spelt "Content-length" here and "Content-Length" in the requests; HTTP header
    // names do not depend on case.
    return {"HTTP/1.1 200 OK\r\nServer: XMLRPC++ 0.8\r\nContent-Type: text/xml\r\nContent-length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body,
            delay, Answer::Then::close};
}

// A radio behind FLRig: answers the getters and remembers the setters.
struct ScriptedRadio {
    // Values are kept as the text that goes into the reply. The frequency is in hertz.
    std::string vfo = "14074000";
    std::string ptt = "0";
    Answer operator()(int, const std::string& request) {
        const auto method = method_of(request);
        if (method == "rig.get_xcvr") return reply("IC-7300");
        if (method == "rig.get_vfo") return reply(vfo);
        if (method == "rig.get_mode") return reply("USB-D");
        // The key state is sent as a typed integer, while the other values have no type, which
        // XML-RPC reads as strings.
        if (method == "rig.get_ptt") return reply("<i4>" + ptt + "</i4>");
        if (method == "rig.get_modes")
            return reply("<array><data><value>LSB</value><value>USB-D</value></data></array>");
        // A method without a case above, such as a setter, gets an empty value, which the back end
        // takes as success.
        return reply("");
    }
};

TEST(FlrigRig, ConnectsReadsAndSendsEachCallOnItsOwnConnection) {
    ScriptedRadio radio;
    ScriptedPeer peer([&](int connection, const std::string& request) { return radio(connection, request); },
                      http_request);
    auto made = make_flrig_rig(CatConfig{.kind = "flrig", .flrig_port = peer.port()});
    ASSERT_TRUE(made.ok()) << made.error().text;
    auto rig = std::move(made).value();
    auto status = rig->read_status();
    ASSERT_TRUE(status.ok()) << status.error().text;
    EXPECT_EQ(status.value(), (RigStatus{true, true, 14'074'000, "USB-D", false, "FLRig (IC-7300)", ""}));
    ASSERT_TRUE(rig->set_freq(7'074'000).ok());
    ASSERT_TRUE(rig->set_mode_digital().ok());
    // Empty because the mode list offers USB-D; choosing plain USB would leave a warning here.
    EXPECT_EQ(rig->diagnostics(false), "");
    ASSERT_TRUE(rig->set_ptt(true).ok());

    const auto requests = peer.requests();
    // The name and the three status calls are requests 0 to 3, set_freq is 4, set_mode_digital
    // takes 5 and 6, and set_ptt is 7.
    ASSERT_EQ(requests.size(), 8u);  // one connection per call
    const std::string port = std::to_string(peer.port());
    const std::string body =
        "<?xml "
        "version=\"1.0\"?><methodCall><methodName>rig.get_xcvr</methodName><params></params></methodCall>";
    EXPECT_EQ(requests[0].at(0),
              "POST /RPC2 HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                  "\r\nUser-Agent: WYR-Decoder\r\nContent-Type: text/xml\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    // The frequency goes out as an XML-RPC double, with its decimal point.
    EXPECT_NE(
        requests[4].at(0).find("<methodName>rig.set_vfo</methodName><params><param><value><double>7074000.0"
                               "</double></value></param></params>"),
        std::string::npos);
    EXPECT_NE(requests[6].at(0).find("<string>USB-D</string>"), std::string::npos);
    EXPECT_NE(requests[7].at(0).find("<i4>1</i4>"), std::string::npos);
}

TEST(FlrigRig, AnUnnamedTransceiverOrAMissingFlrig) {
    // Every call but the one for the name gets "7074000", even mode and key state, so only the
    // name is checked: "FLRig" without empty brackets.
    ScriptedPeer unnamed(
        [](int, const std::string& request) {
            return reply(method_of(request) == "rig.get_xcvr" ? "" : "7074000");
        },
        http_request);
    auto made = connect_flrig("127.0.0.1", unnamed.port(), 1s);
    ASSERT_TRUE(made.ok()) << made.error().text;
    auto status = std::move(made).value()->read_status();
    ASSERT_TRUE(status.ok()) << status.error().text;
    EXPECT_EQ(status.value().name, "FLRig");

    // Nothing listens on this port, so the connection is refused at once instead of timing out.
    const auto port = testing::free_port();
    auto missing = connect_flrig("127.0.0.1", port, 1s);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text, "cannot use FLRig at 127.0.0.1:" + std::to_string(port) +
                                        ": not reachable (Connection refused)");
}

TEST(FlrigRig, FaultsServerErrorsAndSlowRepliesFailTheCall) {
    struct Case {
        const char* name;
        Answer answer;
        std::string error;
    };
    // The text of faultString is what the caller should see as the error.
    const std::string fault_body =
        "<?xml "
        "version=\"1.0\"?><methodResponse><fault><value><struct><member><name>faultCode</name><value><i4>-1"
        "</i4></value></member><member><name>faultString</name><value>rig is "
        "busy</value></member></struct></value>"
        "</fault></methodResponse>";
    // The slow reply takes 800 ms against a wait of 300 ms. The reset comes in the middle of the
    // status line, after "HTTP/1.1 2".
    const std::vector<Case> cases = {
        {"fault", {"HTTP/1.1 200 OK\r\n\r\n" + fault_body, 0ms, Answer::Then::close}, "rig is busy"},
        {"server error",
         {"HTTP/1.1 500 Internal Server Error\r\n\r\n", 0ms, Answer::Then::close},
         "FLRig answered: HTTP/1.1 500 Internal Server Error"},
        {"slow", reply("", 800ms), "no reply (timed out waiting for a reply)"},
        {"reset", {"HTTP/1.1 2", 0ms, Answer::Then::reset}, "bad reply from FLRig"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // A new peer for each case, so its connections count from 0 again.
        ScriptedPeer peer(
            [&](int connection, const std::string&) {
                // Connection 0 is the question for the name and must succeed; connection 1 is
                // set_ptt and meets the fault.
                return connection == 0 ? reply("IC-7300") : test.answer;
            },
            http_request);
        auto made = connect_flrig("127.0.0.1", peer.port(), 300ms);
        ASSERT_TRUE(made.ok()) << made.error().text;
        auto keyed = std::move(made).value()->set_ptt(true);
        ASSERT_FALSE(keyed.ok());
        EXPECT_EQ(keyed.error().text, test.error);
    }
}

TEST(FlrigRig, AHundredConnectionsLeaveNoDescriptorOrThreadBehind) {
    ScriptedRadio radio;
    ScriptedPeer peer([&](int connection, const std::string& request) { return radio(connection, request); },
                      http_request);
    // Counted with the peer already running, so the peer itself is part of the baseline.
    const int descriptors = testing::open_descriptors();
    const int threads = testing::threads();
    for (int i = 0; i < 100; ++i) {
        auto made = connect_flrig("127.0.0.1", peer.port(), 1s);
        ASSERT_TRUE(made.ok()) << made.error().text;
        // Each pass makes four connections: the name and the three calls of a status.
        ASSERT_TRUE(made.value()->read_status().ok());
    }
    EXPECT_EQ(testing::open_descriptors(), descriptors);
    EXPECT_EQ(wyr::testing::threads_once_down_to(threads), threads);
}

// An FLRig that keys at once on rig.set_ptt 1 but answers past the back end's wait: the rig
// connection unkeys it, and the late answer changes nothing.
TEST(FlrigRig, AKeyAnsweredTooLateIsUndone) {
    ScriptedRadio radio;
    std::mutex mutex;  // guards radio: the peer's thread sets it, the test reads it
    ScriptedPeer peer(
        [&](int connection, const std::string& request) {
            // Held only while the answer is chosen. The delay is part of the returned Answer, so
            // the test can read radio.ptt while a reply is held back.
            std::lock_guard lock(mutex);
            if (method_of(request) == "rig.set_ptt") {
                const bool on = request.find("<i4>1</i4>") != std::string::npos;
                // The key takes effect before the delayed reply. The 2 s delay outlasts the back
                // end's 1 s wait, so the key command fails although the radio is transmitting; the
                // unkey is answered at once.
                radio.ptt = on ? "1" : "0";
                return reply("", on ? 2s : 0ms);
            }
            return radio(connection, request);
        },
        http_request);
    RecordingEvents events;
    CatLog log{[] { return std::int64_t{0}; }};
    // The factory ignores the configuration it is given and connects to the scripted peer.
    Cat cat(events, log, [&](const CatConfig&, const std::filesystem::path&) {
        return connect_flrig("127.0.0.1", peer.port(), 1s);
    });
    ASSERT_TRUE(cat.connect(CatConfig{.kind = "flrig"}, "/tmp/bridge").ok());
    EXPECT_FALSE(cat.key_ptt(cat.new_ptt_owner()).ok());
    const auto unkeyed = [&] {
        std::lock_guard lock(mutex);
        return radio.ptt == "0";
    };
    EXPECT_TRUE(unkeyed()) << "unkeyed as soon as the key command failed";
    // Longer than the 2 s delay, so the late answer is due before the second look.
    std::this_thread::sleep_for(2500ms);
    EXPECT_TRUE(unkeyed());
}

// The real FLRig (in its test mode, which needs no radio) answers what we ask.
TEST(FlrigRig, TheRealFlrigAnswersOurRequests) {
    // The shell's lookup fails when flrig is not on the PATH.
    if (std::system("command -v flrig >/dev/null 2>&1") != 0) GTEST_SKIP() << "flrig is not installed";
    // FLRig's test mode serves on its fixed port 12345.
    if (testing::wait_for_listener(12345, 0ms)) GTEST_SKIP() << "port 12345 is taken";
    // The process id keeps the directories of parallel runs apart, and with HOME set to it as well
    // FLRig keeps its files out of the user's own home.
    const auto home = std::filesystem::temp_directory_path() / ("wyr_flrig_" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    // xvfb-run provides a virtual display for the graphical program, and -a picks a free display
    // number.
    PeerProcess flrig({"xvfb-run", "-a", "flrig", "--config-dir", (home / "config").string(), "--test"},
                      {"HOME=" + home.string()});
    ASSERT_TRUE(flrig.started());
    ASSERT_TRUE(testing::wait_for_listener(12345, 20s)) << "flrig did not start its XML-RPC server";

    // No port is given, so this also checks that the configuration's default is the one FLRig
    // serves on.
    auto made = make_flrig_rig(CatConfig{.kind = "flrig"});
    ASSERT_TRUE(made.ok()) << made.error().text;
    auto rig = std::move(made).value();
    ASSERT_TRUE(rig->set_freq(7'074'000).ok());
    auto status = rig->read_status();
    ASSERT_TRUE(status.ok()) << status.error().text;
    EXPECT_EQ(status.value().freq_hz, 7'074'000u);
    EXPECT_EQ(status.value().name.rfind("FLRig", 0), 0u);
    // Without a radio FLRig lists no data mode: the choice is USB, with the warning.
    auto mode = rig->set_mode_digital();
    EXPECT_TRUE(mode.ok()) << mode.error().text;
    EXPECT_EQ(rig->diagnostics(false).rfind("in USB, not a data mode", 0), 0u);
    EXPECT_TRUE(rig->set_ptt(false).ok());
    // Stopped before its directory is removed, so that it cannot write there any more.
    flrig.stop();
    std::filesystem::remove_all(home);
}

// FLRig resets the connection of each call of connecting (the transceiver's name and the first
// status) and of the first poll, once.
TEST(FlrigRig, AResetAtAnyStepLeavesTheRigConnectionConsistent) {
    // Atomic because the peer's callback and `build` both use them.
    std::atomic<int> requests{0};
    std::atomic<int> break_at{-1};
    ScriptedRadio radio;
    ScriptedPeer peer(
        [&](int connection, const std::string& request) {
            // The count before the increment is compared, so step 0 resets the first request. The
            // count passes each number once, so a build breaks one call at most, and -1 breaks
            // none.
            if (requests++ == break_at) return Answer{"", 0ms, Answer::Then::reset};
            return radio(connection, request);
        },
        http_request);
    testing::LinkBreaks breaks;
    breaks.build = [&](int step) {
        // Counting restarts with each build, so a step means the same call each time.
        requests = 0;
        break_at = step;
        return connect_flrig("127.0.0.1", peer.port(), 1s);
    };
    // One call for the name, three for the first status and three for the first poll.
    breaks.steps = 7;
    breaks.is_break_text = [](const std::string& text) {
        return text.starts_with("lost FLRig: ") || text.starts_with("cannot use FLRig at ");
    };
    // Two readings are accepted, differing only in the mode: a status may come without its mode,
    // but not without its frequency.
    breaks.readings = {{true, true, 14'074'000, "USB-D", false, "FLRig (IC-7300)", ""},
                       {true, true, 14'074'000, "", false, "FLRig (IC-7300)", ""}};
    testing::expect_a_consistent_cat_at_every_break(breaks);
}

}  // namespace
}  // namespace wyr::transmit
