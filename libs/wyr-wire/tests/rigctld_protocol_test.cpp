/*
 * Drives the rigctld client over scripted streams and checks both what it returns and the exact
 * bytes it sends. Each operation is wrapped as a function from client to text, so one table covers
 * reads, tuning, mode changes and push-to-talk. Further tests cut the link, delay or flood the
 * replies, or interrupt a status read. They watch out_of_step(), which tells whether a leftover
 * reply could be mistaken for the answer to the next command.
 */
#include "wyr/wire/rigctld_protocol.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "breaking_stream.hpp"
#include "scripted_stream.hpp"

namespace wyr::wire::rigctld_protocol_tests {
namespace {

using namespace std::chrono_literals;
using testing::BreakingStream;
using testing::ScriptedStream;

// Each operation's outcome as one text, so a table row states it whole.
template <class T>
std::string outcome(const RigResult<T>& result, const std::function<std::string(const T&)>& show) {
    if (auto* error = std::get_if<RigError>(&result)) return "error: " + error->text;
    return show(std::get<T>(result));
}
// Commands return no value, only an optional error, so an empty optional is success.
std::string outcome(const std::optional<RigError>& error) {
    return error ? "error: " + error->text : "ok";
}

using Operation = std::function<std::string(RigctldClient&)>;

const Operation read_freq = [](RigctldClient& rig) {
    // The type is spelled out because a lambda does not let the compiler deduce T through
    // std::function.
    return outcome<std::uint64_t>(rig.read_freq(), [](auto hz) { return std::to_string(hz); });
};
const Operation read_status = [](RigctldClient& rig) {
    return outcome<RigReading>(rig.read_status(PollPass(3s)), [](const RigReading& r) {
        return std::to_string(r.freq_hz) + " " + r.mode + (r.tx ? " tx" : " rx");
    });
};
// A warning does not make the operation fail: the mode was set, but it is the fallback and not the
// data mode.
const Operation set_mode = [](RigctldClient& rig) {
    return outcome<ModeSet>(rig.set_mode_digital(), [](const ModeSet& m) {
        return m.mode + (m.warning.empty() ? "" : " warning: " + m.warning);
    });
};
Operation set_freq(std::uint64_t hz) {
    // The frequency is captured by value because the returned operation runs long after this call
    // has ended.
    return [hz](RigctldClient& rig) { return outcome(rig.set_freq(hz)); };
}
Operation set_ptt(bool on) {
    return [on](RigctldClient& rig) { return outcome(rig.set_ptt(on)); };
}

struct Exchange {
    const char* name;
    Operation operation;
    std::vector<std::string> replies;  // chunks as rigctld sends them; then silence
    // Compared for every row, so an empty string means that nothing may be sent.
    std::string sent;
    std::string result;
};

TEST(RigctldClient, EveryReplyAndErrorTextOfAScriptedExchange) {
    // Frequencies lose their fraction and are clamped to 64 bits: -1 gives 0 and 1e30 gives
    // 18446744073709551615. A status read stops at the first refusal of frequency or mode, so "t"
    // is not sent after it; a refused PTT query merely reads as receiving. USB is tried only when
    // the data mode was refused with an RPRT code. After silence or nonsense it is not, since the
    // first command's reply could still be due. Out-of-range frequencies are rejected before
    // anything is sent.
    const std::vector<Exchange> exchanges = {
        {"whole Hz", read_freq, {"14074000\n"}, "f\n", "14074000"},
        {"six decimals", read_freq, {"7074000.000000\n"}, "f\n", "7074000"},
        {"fraction dropped", read_freq, {"7074000.9\n"}, "f\n", "7074000"},
        {"negative", read_freq, {"-1\n"}, "f\n", "0"},
        {"beyond 64 bits", read_freq, {"1e30\n"}, "f\n", "18446744073709551615"},
        {"split over reads", read_freq, {"140", "74000\r", "\n"}, "f\n", "14074000"},
        {"radio silent",
         read_freq,
         {"RPRT -11\n"},
         "f\n",
         "error: rigctld could not read the frequency (RPRT -11)"},
        {"not a number", read_freq, {"abc\n"}, "f\n", "error: unexpected frequency reply: abc"},
        {"empty line", read_freq, {"\n"}, "f\n", "error: unexpected frequency reply: "},
        {"not UTF-8",
         read_freq,
         {"14\xff\xfe\n"},
         "f\n",
         "error: rigctld: stream did not contain valid UTF-8"},
        {"silence", read_freq, {}, "f\n", "error: rigctld: timed out"},
        {"status, receiving",
         read_status,
         {"14074000\nPKTUSB\n3000\n0\n"},
         "f\nm\nt\n",
         "14074000 PKTUSB rx"},
        {"status, transmitting",
         read_status,
         {"14074000\n", "USB\n2400\n", "1\n"},
         "f\nm\nt\n",
         "14074000 USB tx"},
        {"PTT unknown is receiving",
         read_status,
         {"7074000\nUSB\n2400\nRPRT -11\n"},
         "f\nm\nt\n",
         "7074000 USB rx"},
        {"mode refused",
         read_status,
         {"7074000\nRPRT -11\n"},
         "f\nm\n",
         "error: rigctld could not read the mode (RPRT -11)"},
        {"no passband", read_status, {"7074000\nUSB\n"}, "f\nm\n", "error: rigctld: timed out"},
        {"frequency refused",
         read_status,
         {"RPRT -8\n"},
         "f\n",
         "error: rigctld could not read the frequency (RPRT -8)"},
        {"key", set_ptt(true), {"RPRT 0\n"}, "T 1\n", "ok"},
        {"unkey, padded", set_ptt(false), {"  RPRT 0  \n"}, "T 0\n", "ok"},
        {"key without PTT", set_ptt(true), {"RPRT -1\n"}, "T 1\n", "error: rigctld rejected 'T 1' (RPRT -1)"},
        {"not a status", set_ptt(true), {"OK\n"}, "T 1\n", "error: unexpected rigctld reply to 'T 1': OK"},
        {"short status",
         set_ptt(true),
         {"RPRT\n"},
         "T 1\n",
         "error: unexpected rigctld reply to 'T 1': RPRT"},
        {"tune", set_freq(14074000), {"RPRT 0\n"}, "F 14074000\n", "ok"},
        {"tune refused",
         set_freq(14074000),
         {"RPRT -9\n"},
         "F 14074000\n",
         "error: rigctld rejected 'F 14074000' (RPRT -9)"},
        {"zero Hz",
         set_freq(0),
         {},
         "",
         "error: the frequency 0 Hz is out of range (1 Hz to 300000000000 Hz)"},
        {"beyond range",
         set_freq(300'000'000'001),
         {},
         "",
         "error: the frequency 300000000001 Hz is out of range (1 Hz to 300000000000 Hz)"},
        {"data mode", set_mode, {"RPRT 0\n"}, "M PKTUSB 0\n", "PKTUSB"},
        {"USB when the data mode is refused",
         set_mode,
         {"RPRT -11\n", "RPRT 0\n"},
         "M PKTUSB 0\nM USB 0\n",
         "USB warning: in USB, not a data mode: rigctld rejected 'M PKTUSB 0' (RPRT -11)"},
        {"both refused",
         set_mode,
         {"RPRT -11\n", "RPRT -11\n"},
         "M PKTUSB 0\nM USB 0\n",
         "error: rigctld rejected 'M USB 0' (RPRT -11)"},
        {"no fallback after silence", set_mode, {}, "M PKTUSB 0\n", "error: rigctld: timed out"},
        {"no fallback after nonsense",
         set_mode,
         {"?\n"},
         "M PKTUSB 0\n",
         "error: unexpected rigctld reply to 'M PKTUSB 0': ?"},
    };
    for (const auto& exchange : exchanges) {
        SCOPED_TRACE(exchange.name);
        ScriptedStream stream;
        // Chunks need not match lines: "140", "74000\r" and "\n" must come together as one reply,
        // without the carriage return.
        for (const auto& chunk : exchange.replies) stream.arrive(chunk);
        RigctldClient rig(stream);
        EXPECT_EQ(exchange.operation(rig), exchange.result);
        EXPECT_EQ(stream.sent, exchange.sent);
    }
}

TEST(RigctldClient, AClosedOrFailingLinkSaysSo) {
    ScriptedStream closed;
    closed.arrive("1407");
    closed.fail(StreamFailure::Kind::closed, "the connection was closed");
    RigctldClient rig(closed);
    // A line cut off by the close is no answer: "1407" is not the frequency.
    EXPECT_EQ(read_freq(rig), "error: rigctld closed the connection");
    // A closed link has no late reply to deliver, so it does not count as out of step.
    EXPECT_FALSE(rig.out_of_step());

    ScriptedStream refusing;
    refusing.break_writes("Broken pipe");
    RigctldClient writer(refusing);
    // set_ptt(false) only builds the operation; the second pair of brackets runs it. The stream's
    // own error text must appear behind the "rigctld: " prefix.
    EXPECT_EQ(set_ptt(false)(writer), "error: rigctld: Broken pipe");
}

TEST(RigctldClient, ALateOrOverlongReplyPutsTheLinkOutOfStep) {
    ScriptedStream stream;
    RigctldClient rig(stream);
    EXPECT_FALSE(rig.out_of_step());
    // Nothing was scripted, so the first read times out after the command has gone out.
    EXPECT_EQ(set_ptt(true)(rig), "error: rigctld: timed out");
    // The "RPRT 0" still on its way would otherwise answer the next command.
    EXPECT_TRUE(rig.out_of_step());

    ScriptedStream endless;
    // 9000 digits without a line end: the client has to give up on the line instead of collecting
    // it without limit.
    endless.arrive(std::string(9000, '1'));
    RigctldClient flooded(endless);
    EXPECT_EQ(read_freq(flooded), "error: rigctld: the reply is too long");
    EXPECT_TRUE(flooded.out_of_step());
}

TEST(RigctldClient, APassEndsBetweenRequestsWhenPushToTalkWaitsOrItsTimeIsUp) {
    ScriptedStream stream;
    stream.arrive("14074000\n");
    RigctldClient rig(stream);
    bool ptt_waiting = false;
    stream.arrive("USB\n");
    // The pass calls this check before each request. The first call returns false and lets "f" go
    // out; the second returns true, so the read yields before "m". The check returns the old value
    // and only then sets the flag, which is what makes the interruption fall between the two
    // requests.
    const PollPass pass(3s, [&] {
        const bool now = ptt_waiting;
        ptt_waiting = true;  // push-to-talk off arrives while "f" is answered
        return now;
    });
    auto cut = rig.read_status(pass);
    ASSERT_TRUE(std::holds_alternative<RigError>(cut));
    EXPECT_EQ(std::get<RigError>(cut).text, kPollYieldedText);
    EXPECT_EQ(stream.sent, "f\n");
    // Nothing is left half-asked: the link stays in step for the command that cut in.
    EXPECT_FALSE(rig.out_of_step());

    ScriptedStream idle;
    RigctldClient late(idle);
    // A budget of 0 ms is used up before the first request, so not even "f" is sent.
    auto over = late.read_status(PollPass(0ms));
    EXPECT_EQ(std::get<RigError>(over).text, "the status read took longer than 0 ms");
    EXPECT_EQ(idle.sent, "");
}

TEST(RigctldClient, ALinkBrokenAtAnyStepGivesARigctldErrorText) {
    struct Case {
        const char* name;
        Operation operation;
        // The set_mode row needs two replies because the first is a refusal that leads to the USB
        // fallback.
        std::vector<std::string> replies;  // the exchange that succeeds when nothing breaks
    };
    const std::vector<Case> cases = {
        {"read_status", read_status, {"14074000\n", "USB\n", "2400\n", "0\n"}},
        {"set_mode", set_mode, {"RPRT -11\n", "RPRT 0\n"}},
        {"set_ptt", set_ptt(true), {"RPRT 0\n"}},
    };
    for (const auto& test : cases) {
        // Each kind of failure is tried at each step. Unlike an RPRT refusal of the PTT query,
        // which reads as receiving, a link that breaks there must give an error.
        for (auto kind :
             {StreamFailure::Kind::timeout, StreamFailure::Kind::closed, StreamFailure::Kind::error}) {
            // Has no upper limit of its own. It ends at the first step number the exchange does
            // not reach, where the stream reports that it never broke and the result must be a
            // success.
            for (int step = 0;; ++step) {
                SCOPED_TRACE(std::string(test.name) + " broken at step " + std::to_string(step));
                ScriptedStream script;
                for (const auto& chunk : test.replies) script.arrive(chunk);
                BreakingStream stream(script, step, kind);
                RigctldClient rig(stream);
                const std::string result = test.operation(rig);
                if (!stream.broke()) {
                    EXPECT_EQ(result.find("error"), std::string::npos) << result;
                    break;
                }
                // Searching backwards from position 0 can match only at the start, so this is a
                // prefix check.
                EXPECT_EQ(result.rfind("error: rigctld", 0), 0u) << result;
            }
        }
    }
}

}  // namespace
}  // namespace wyr::wire::rigctld_protocol_tests
