/*
 * Drives the rigctld back end over loopback TCP, first against a real rigctld with hamlib's dummy
 * rig, then against scripted peers that reject, delay, garble or drop replies. A scripted peer
 * picks its answer from the request text and the connection's number and keeps what it received,
 * so a test can check the wire traffic as well as the result. Some tests call the back end
 * directly; others put a Cat on top to see that a failure leaves its state consistent.
 */
#include "rigctld_rig.hpp"

#include <gtest/gtest.h>

#include <atomic>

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
using testing::Rigctld;
using testing::ScriptedPeer;
using Answer = ScriptedPeer::Answer;
using wyr::testing::RecordingEvents;

// A failed connection is recorded as a test failure and gives null, because ASSERT cannot be used
// in a function that returns a value. Callers must check the pointer before using it.
std::unique_ptr<RigBackend> connected(std::uint16_t port, std::chrono::milliseconds reply_wait = 3s) {
    auto made = connect_rigctld("127.0.0.1", port, reply_wait);
    EXPECT_TRUE(made.ok()) << made.error().text;
    return made.ok() ? std::move(made).value() : nullptr;
}

// A failed read gives a default status, whose tx is false. An "is unkeyed" check would pass on it,
// so it is the expectation in here that makes the test fail.
RigStatus status_of(RigBackend& rig) {
    auto status = rig.read_status();
    EXPECT_TRUE(status.ok()) << status.error().text;
    return status.ok() ? status.value() : RigStatus{};
}

// Needs the rigctld program on the search path; without it the ready() assertion fails.
TEST(RigctldRig, WhatWeSetTheRealRigctldReadsBack) {
    Rigctld rigctld;
    ASSERT_TRUE(rigctld.ready());
    CatConfig config{.kind = "rigctld"};
    config.rigctld_port = rigctld.port;
    auto made = make_rigctld_rig(config);
    ASSERT_TRUE(made.ok()) << made.error().text;
    auto rig = std::move(made).value();

    ASSERT_TRUE(rig->set_freq(14'074'000).ok());
    ASSERT_TRUE(rig->set_mode_digital().ok());
    // Empty diagnostics mean the data mode itself was accepted; settling for plain USB would leave
    // a warning here.
    EXPECT_EQ(rig->diagnostics(false), "");
    ASSERT_TRUE(rig->set_ptt(true).ok());
    const RigStatus keyed = status_of(*rig);
    EXPECT_EQ(keyed, (RigStatus{true, true, 14'074'000, "PKTUSB", true,
                                "rigctld 127.0.0.1:" + std::to_string(rigctld.port), ""}));
    ASSERT_TRUE(rig->set_ptt(false).ok());
    EXPECT_FALSE(status_of(*rig).tx);

    // rigctld gone: the next command says the connection ended, and there is no reconnection.
    rigctld.process.stop();
    // Either text is right: depending on timing, the lost connection shows up as an orderly end of
    // the stream or as a socket error.
    auto lost = rig->set_ptt(false);
    ASSERT_FALSE(lost.ok());
    EXPECT_TRUE(lost.error().text == "rigctld closed the connection" ||
                lost.error().text.rfind("rigctld: ", 0) == 0)
        << lost.error().text;
}

TEST(RigctldRig, AHundredConnectionsLeaveNoDescriptorOrThreadBehind) {
    Rigctld rigctld;
    ASSERT_TRUE(rigctld.ready());
    // Counted once rigctld is up but before the first connection, so the baseline holds whatever
    // the setup itself keeps open.
    const int descriptors = testing::open_descriptors();
    const int threads = testing::threads();
    for (int i = 0; i < 100; ++i) {
        auto rig = connected(rigctld.port);
        ASSERT_TRUE(rig) << i;
        ASSERT_TRUE(rig->read_status().ok());
    }
    EXPECT_EQ(testing::open_descriptors(), descriptors);
    EXPECT_EQ(wyr::testing::threads_once_down_to(threads), threads);
}

TEST(RigctldRig, NoRigctldListeningFailsAtTheConnectStep) {
    // The port was released again before it is returned, so the connection is refused as long as
    // no other process takes it in between.
    const auto port = testing::free_port();
    auto made = make_rigctld_rig(CatConfig{.kind = "rigctld", .rigctld_port = port});
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().text,
              "cannot reach rigctld at 127.0.0.1:" + std::to_string(port) + ": Connection refused");
}

TEST(RigctldRig, AProbeTheRadioCannotAnswerIsNoConnection) {
    // The TCP connection succeeds here; it is the error code in reply to the probe that makes
    // connecting fail.
    ScriptedPeer peer([](int, const std::string&) { return Answer{"RPRT -11\n"}; });
    auto made = connect_rigctld("127.0.0.1", peer.port(), 1s);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().text, "rigctld could not read the frequency (RPRT -11)");
    // The first thing a connection sends is the frequency query.
    EXPECT_EQ(peer.requests().at(0), std::vector<std::string>{"f"});
}

TEST(RigctldRig, ARigctldThatDropsANewClientGetsAFewMoreTries) {
    // Connections count from 0, so with 3 drops connections 0 to 2 are closed and connection 3 is
    // answered: four in all. With 4 drops the fourth try fails too and no fifth is made, so the
    // count is again four.
    for (int drops : {1, 3, 4}) {
        SCOPED_TRACE(drops);
        ScriptedPeer peer([drops](int connection, const std::string&) {
            if (connection < drops) return Answer{"", 0ms, Answer::Then::close};
            return Answer{"7074000\n"};
        });
        auto made = connect_rigctld("127.0.0.1", peer.port(), 1s);
        EXPECT_EQ(made.ok() ? "connected" : made.error().text,
                  drops < 4 ? "connected" : "rigctld closed the connection");
        EXPECT_EQ(peer.requests().size(), drops < 4 ? static_cast<std::size_t>(drops) + 1 : 4u);
    }
}

TEST(RigctldRig, AReplyThatComesTooLateIsNeverTakenForTheNextAnswer) {
    ScriptedPeer peer([](int connection, const std::string& request) {
        if (request == "f") return Answer{"7074000\n"};
        if (request == "m") return Answer{"PKTUSB\n2400\n"};
        if (request == "t") return Answer{"0\n"};
        // The first connection answers the key command after its reader gave up.
        if (request == "T 1" && connection == 0) return Answer{"RPRT 0\n", 600ms};
        return Answer{"RPRT 0\n"};
    });
    // A wait of 200 ms against an answer after 600 ms: the key command times out while its reply
    // is still pending.
    auto rig = connected(peer.port(), 200ms);
    ASSERT_TRUE(rig);
    auto late = rig->set_ptt(true);
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error().text, "rigctld: timed out waiting for a reply");
    std::this_thread::sleep_for(700ms);  // the late "RPRT 0" is now on its way

    // A fresh connection: "f" reads the frequency, not the stale "RPRT 0".
    EXPECT_EQ(status_of(*rig).freq_hz, 7'074'000u);
    // The failed command gave up its connection, and the next read opened another. That one
    // carries just the three queries of a status pass, with no separate probe before them and no
    // repeat of "T 1".
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], (std::vector<std::string>{"f", "T 1"}));
    EXPECT_EQ(requests[1], (std::vector<std::string>{"f", "m", "t"}));
}

// A rigctld that keys on "T 1" at once but answers it only after 4 s, past the back end's 3 s.
class LateKeyingRigctld {
public:
    LateKeyingRigctld()
        : peer_([this](int, const std::string& request) {
              if (request == "f") return Answer{"14074000\n"};
              if (request == "m") return Answer{"PKTUSB\n3000\n"};
              if (request == "t") return Answer{keyed_ ? "1\n" : "0\n"};
              if (request == "T 1") {
                  // The state changes when the request arrives, not when the reply goes out, so a
                  // client that times out has still keyed the radio.
                  keyed_ = true;
                  return Answer{"RPRT 0\n", 4s};
              }
              if (request == "T 0") keyed_ = false;
              return Answer{"RPRT 0\n"};
          }) {}
    std::uint16_t port() const { return peer_.port(); }
    bool keyed() const { return keyed_; }

private:
    // Declared before peer_, whose answers use it: it exists before the first request can arrive
    // and is destroyed after the peer. It is atomic because the peer answers while the test's own
    // thread is waiting in a call.
    std::atomic<bool> keyed_{false};
    ScriptedPeer peer_;
};

TEST(RigctldRig, AKeyAnsweredTooLateIsUndoneAndTheRadioStaysUnkeyed) {
    LateKeyingRigctld rigctld;
    RecordingEvents events;
    CatLog log{[] { return std::int64_t{0}; }};
    Cat cat(events, log);
    CatConfig config{.kind = "rigctld"};
    config.rigctld_port = rigctld.port();
    // Short enough for several polls to fall within the 2 s wait below, so the status is checked
    // after fresh readings.
    config.poll_s = 0.3;
    ASSERT_TRUE(cat.connect(config, "/tmp/bridge").ok());
    // Blocks for the back end's 3 s wait. The reply is due 4 s after the request, about 1 s later,
    // which the 2 s sleep covers.
    const auto keyed = cat.key_ptt(cat.new_ptt_owner());
    ASSERT_FALSE(keyed.ok());
    EXPECT_EQ(keyed.error().text, "rigctld: timed out waiting for a reply");
    EXPECT_FALSE(rigctld.keyed()) << "unkeyed as soon as the key command failed";
    // The late answer changes nothing: the radio and the status stay unkeyed.
    std::this_thread::sleep_for(2s);
    EXPECT_FALSE(rigctld.keyed());
    EXPECT_FALSE(cat.status_snapshot().tx);
}

TEST(RigctldRig, AModeWriteSettlesForUsbOnlyWithAWarningAndNeverForAnotherMode) {
    struct Case {
        const char* usb_reply;
        bool ok;
        std::string text;  // the error, or the warning the CAT log shows
    };
    const Case cases[] = {
        {"RPRT 0\n", true, "in USB, not a data mode: rigctld rejected 'M PKTUSB 0' (RPRT -11)"},
        {"RPRT -11\n", false, "rigctld rejected 'M USB 0' (RPRT -11)"},
    };
    for (const auto& test : cases) {
        // The data mode is refused in both cases, so the outcome rests on the reply to the
        // fallback "M USB 0".
        ScriptedPeer peer([&](int, const std::string& request) {
            if (request == "f") return Answer{"7074000\n"};
            if (request == "M PKTUSB 0") return Answer{"RPRT -11\n"};
            return Answer{test.usb_reply};
        });
        auto rig = connected(peer.port());
        ASSERT_TRUE(rig);
        auto set = rig->set_mode_digital();
        EXPECT_EQ(set.ok(), test.ok);
        // A success puts its text in the diagnostics and a failure in the error, so one expected
        // string serves both cases.
        EXPECT_EQ(set.ok() ? rig->diagnostics(false) : set.error().text, test.text);
    }
}

TEST(RigctldRig, ABrokenReplyFailsTheStatusRead) {
    struct Case {
        const char* name;
        Answer answer_to_t;
        std::string error;
    };
    // In the first case 0xC3 opens a two-byte UTF-8 sequence that 0x28 cannot continue. In the
    // last, the empty answer leaves the connection open, so only the 300 ms wait ends the read.
    const std::vector<Case> cases = {
        {"not UTF-8", {"\xc3\x28\n"}, "rigctld: stream did not contain valid UTF-8"},
        {"reset", {"", 0ms, Answer::Then::reset}, "rigctld closed the connection"},
        {"closed", {"", 0ms, Answer::Then::close}, "rigctld closed the connection"},
        {"silent", {}, "rigctld: timed out waiting for a reply"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ScriptedPeer peer([&](int, const std::string& request) {
            if (request == "f") return Answer{"7074000\n"};
            if (request == "m") return Answer{"USB\n2400\n"};
            // Frequency and mode have been read by now; a bad third reply must fail the whole
            // read, not return a half-filled status.
            return test.answer_to_t;
        });
        auto rig = connected(peer.port(), 300ms);
        ASSERT_TRUE(rig);
        auto status = rig->read_status();
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().text, test.error);
    }
}

TEST(RigctldRig, APollPassIsBoundedAsAWholeNotOnlyPerReply) {
    // Each reply comes within the per-reply wait, but the three of a pass together do not.
    ScriptedPeer peer([](int, const std::string& request) {
        if (request == "f") return Answer{"7074000\n", 400ms};
        if (request == "m") return Answer{"USB\n2400\n", 400ms};
        return Answer{"0\n", 400ms};
    });
    auto rig = connected(peer.port(), 500ms);
    ASSERT_TRUE(rig);
    // Started after connecting, so the probe's own 400 ms is not counted. Replies would arrive at
    // 400, 800 and 1200 ms, so ending before 1000 ms means the pass was cut off before the third.
    const auto start = std::chrono::steady_clock::now();
    auto status = rig->read_status();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(status.ok());
    // Unbounded, the pass would take 1.2 s.
    EXPECT_LT(took, 1000ms);
}

// rigctld resets the connection at each request of connecting (the probe and the first status)
// and of the first poll, once.
TEST(RigctldRig, AResetAtAnyStepLeavesTheRigConnectionConsistent) {
    // Runs on across connections, so a reconnection does not start the count again.
    std::atomic<int> requests{0};
    std::atomic<int> break_at{-1};
    ScriptedPeer peer([&](int, const std::string& request) {
        // The count passes break_at after one match, so requests on later connections are answered
        // normally. The initial -1 matches nothing.
        if (requests++ == break_at) return Answer{"", 0ms, Answer::Then::reset};
        if (request == "f") return Answer{"7074000\n"};
        if (request == "m") return Answer{"USB\n2400\n"};
        return Answer{"0\n"};
    });
    testing::LinkBreaks breaks;
    breaks.build = [&](int step) {
        requests = 0;
        break_at = step;
        return connect_rigctld("127.0.0.1", peer.port(), 1s);
    };
    // One probe, three queries for the first status and three for the first poll: step 0 breaks
    // the probe, steps 1 to 3 the status and 4 to 6 the poll.
    breaks.steps = 7;
    breaks.is_break_text = [](const std::string& text) { return text == "rigctld closed the connection"; };
    const std::string name = "rigctld 127.0.0.1:" + std::to_string(peer.port());
    breaks.readings = {{true, true, 7'074'000, "USB", false, name, ""}};
    testing::expect_a_consistent_cat_at_every_break(breaks);
}

}  // namespace
}  // namespace wyr::transmit
