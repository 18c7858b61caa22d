/*
 * Checks the line protocol spoken with the OmniRig bridge: one request line out, one reply line
 * back. parse_omnirig_stat is tested on its own with many status lines, and OmniRigBridgeClient is
 * run against a scripted stream that answers each request after it is written. Results are turned
 * into strings, so readings and error texts fit into the same tables. Because the link stays open
 * between requests, a late answer could be taken for the next one, and a test covers the dropping
 * of such lines. The last test breaks the link at each step in turn.
 */
#include "wyr/wire/omnirig_bridge_protocol.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "breaking_stream.hpp"
#include "scripted_stream.hpp"

namespace wyr::wire::omnirig_bridge_protocol_tests {
namespace {

using namespace std::chrono_literals;
using testing::BreakingStream;
using testing::ScriptedStream;

// The bridge answers each request line once it is written, as the script does: bytes queued
// before a request are late answers to earlier ones.
class AnsweringStream : public ScriptedStream {
public:
    // Queues the answer to one write. An empty string uses up the turn without an answer, so the
    // next reply still goes to the next request.
    void answer_next(std::string reply) { replies_.push_back(std::move(reply)); }
    // The answer arrives only after a successful write, so it cannot be among the old lines that
    // the client drops before a request. One write uses up one reply, which fits a client that
    // sends a request in a single write.
    std::optional<StreamFailure> write_all(std::string_view bytes) override {
        auto failure = ScriptedStream::write_all(bytes);
        if (!failure && !replies_.empty()) {
            if (!replies_.front().empty()) arrive(replies_.front());
            replies_.pop_front();
        }
        return failure;
    }

private:
    std::deque<std::string> replies_;  // an empty one: the bridge stays silent
};

// Used for every client in these tests, including those whose bridge stays silent.
const OmniRigBridgeClient::Waits kWaits{50ms, 50ms};

// The quotes around the detail show whether it is empty or has spaces at its ends.
std::string shown(const RigResult<RigReading>& read) {
    if (auto* error = std::get_if<RigError>(&read)) return "error: " + error->text;
    const auto& r = std::get<RigReading>(read);
    return std::string(r.online ? "online " : "offline ") + std::to_string(r.freq_hz) + " " + r.mode +
           (r.tx ? " tx" : " rx") + " '" + r.detail + "'";
}

TEST(OmniRigStat, EveryReplyShapeReadsAsTheStatusOrItsErrorText) {
    // After STAT come four numbers, read here as state, frequency, mode and transmit, then an
    // optional text. State 4 is online and 3 is not. The mode must be exactly one known bit:
    // 100663296 is 33554432 + 67108864, two bits, and reads as "?". In the text underscores become
    // spaces and double spaces shrink to one. A frequency of -1 reads as 0, but one too large for
    // the number type is an error that quotes the whole line.
    const std::pair<const char*, const char*> cases[] = {
        {"STAT 4 14074000 33554432 2097152 Rig_is_online", "online 14074000 USB rx 'Rig is online'"},
        {"STAT 3 0 0 2097152", "offline 0 ? rx ''"},
        {"STAT 4 7074000 134217728 4194304 On-line", "online 7074000 DATA-U tx 'On-line'"},
        {"STAT +4 7074000 268435456 4194304 two  words", "online 7074000 DATA-L tx 'two words'"},
        {"STAT 4 7074000 8388608 0", "online 7074000 CW rx ''"},
        {"STAT 4 7074000 1073741824 0", "online 7074000 FM rx ''"},
        {"STAT 4 7074000 100663296 0", "online 7074000 ? rx ''"},  // two mode bits
        {"STAT 4 7074000 4 0", "online 7074000 ? rx ''"},          // not a mode bit
        {"STAT 4 -1 33554432 0", "online 0 USB rx ''"},
        {"STAT 4 abc 33554432 0", "error: bad number in OmniRig reply: STAT 4 abc 33554432 0"},
        {"STAT 4 99999999999999999999 0 0",
         "error: bad number in OmniRig reply: STAT 4 99999999999999999999 0 0"},
        {"ERR Rig is not configured", "error: OmniRig: Rig is not configured"},
        {"STAT 4 0 0", "error: unexpected OmniRig reply: STAT 4 0 0"},
        {"OK", "error: unexpected OmniRig reply: OK"},
    };
    for (const auto& [reply, status] : cases) {
        EXPECT_EQ(shown(parse_omnirig_stat(reply)), status) << reply;
    }
}

TEST(OmniRigBridgeClient, RequestsAndRepliesOfEachOperation) {
    using Operation = std::function<std::string(OmniRigBridgeClient&)>;
    // The setters return an error or nothing, and nothing means success.
    auto done = [](const std::optional<RigError>& error) { return error ? "error: " + error->text : "ok"; };
    const Operation init = [](OmniRigBridgeClient& bridge) {
        auto type = bridge.init(2);
        if (auto* error = std::get_if<RigError>(&type)) return "error: " + error->text;
        return "'" + std::get<std::string>(type) + "'";
    };
    const Operation status = [](OmniRigBridgeClient& bridge) {
        return shown(bridge.read_status(PollPass(1s)));
    };
    const Operation tune = [&](OmniRigBridgeClient& bridge) { return done(bridge.set_freq(14'074'000)); };
    // 2147483648 is one more than a signed 32-bit number can hold. The client has to refuse it
    // without writing, so the expected request is empty.
    const Operation tune_high = [&](OmniRigBridgeClient& bridge) {
        return done(bridge.set_freq(2'147'483'648));
    };
    const Operation data = [&](OmniRigBridgeClient& bridge) { return done(bridge.set_mode_digital()); };
    const Operation key = [&](OmniRigBridgeClient& bridge) { return done(bridge.set_ptt(true)); };
    const Operation unkey = [&](OmniRigBridgeClient& bridge) { return done(bridge.set_ptt(false)); };
    struct Case {
        const char* name;
        Operation operation;
        std::string reply;  // empty: silence
        std::string sent;
        std::string result;
    };
    // ERR gives its text behind "OmniRig: ". Any other odd line is quoted, by init with "OmniRig
    // bridge said: " in front and by set_freq as it stands. Silence is reported with the first
    // word of the request, so FREQ appears without its number. Data mode sends 134217728, the same
    // number that reads as DATA-U in a status line.
    const std::vector<Case> cases = {
        {"init", init, "OK IC-7300_(USB)\r\n", "INIT 2\n", "'IC-7300 (USB)'"},
        {"init without a type", init, "OK\n", "INIT 2\n", "''"},
        {"init refused", init, "ERR Class not registered\n", "INIT 2\n",
         "error: OmniRig: Class not registered"},
        {"init odd", init, "HELLO\n", "INIT 2\n", "error: OmniRig bridge said: HELLO"},
        {"init silent", init, "", "INIT 2\n", "error: no answer from the bridge to 'INIT'"},
        {"status", status, "STAT 4 14074000 33554432 2097152 Rig_is_online\n", "STAT\n",
         "online 14074000 USB rx 'Rig is online'"},
        {"status not UTF-8", status, "STAT 4 1 2 3 \xff\n", "STAT\n",
         "error: the OmniRig bridge's reply is not valid UTF-8"},
        {"tune", tune, "OK\n", "FREQ 14074000\n", "ok"},
        {"tune refused", tune, "ERR out of range\n", "FREQ 14074000\n", "error: OmniRig: out of range"},
        {"tune odd", tune, "what?\n", "FREQ 14074000\n", "error: what?"},
        {"tune silent", tune, "", "FREQ 14074000\n", "error: no answer from the bridge to 'FREQ'"},
        {"tune beyond 32 bits", tune_high, "", "",
         "error: the frequency 2147483648 Hz is out of range (1 Hz to 2147483647 Hz)"},
        {"data mode", data, "OK\n", "MODE 134217728\n", "ok"},
        {"key", key, "OK\n", "PTT 1\n", "ok"},
        {"unkey", unkey, "OK\n", "PTT 0\n", "ok"},
        {"unknown", unkey, "ERR unknown command\n", "PTT 0\n", "error: OmniRig: unknown command"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        AnsweringStream stream;
        stream.answer_next(test.reply);
        OmniRigBridgeClient bridge(stream, kWaits);
        EXPECT_EQ(test.operation(bridge), test.result);
        // The comparison covers everything written, so a second attempt after silence or an error
        // would fail here.
        EXPECT_EQ(stream.sent, test.sent);
    }
}

TEST(OmniRigBridgeClient, ALateReplyIsDroppedBeforeTheNextRequest) {
    AnsweringStream stream;
    stream.answer_next("");  // FREQ: no answer in time
    stream.answer_next("ERR PTT is not configured\n");
    OmniRigBridgeClient bridge(stream, kWaits);
    // Reads the text straight from the optional, which relies on the silence being reported as an
    // error.
    EXPECT_EQ(bridge.set_freq(7'074'000)->text, "no answer from the bridge to 'FREQ'");
    stream.arrive("OK\n");  // FREQ's answer, late
    // Taken for PTT's answer, the late OK would report a keyed transmitter.
    EXPECT_EQ(bridge.set_ptt(true)->text, "OmniRig: PTT is not configured");
}

TEST(OmniRigBridgeClient, WritingToAGoneBridgeSaysSo) {
    ScriptedStream stream;
    // Makes the write itself fail, so the client has to report the cause at once instead of
    // waiting for an answer.
    stream.break_writes("Broken pipe");
    OmniRigBridgeClient bridge(stream, kWaits);
    EXPECT_EQ(bridge.set_ptt(false)->text, "bridge write failed: Broken pipe");
    bridge.quit();  // never fails
}

TEST(OmniRigBridgeClient, ALinkBrokenAtAnyStepGivesAnErrorText) {
    // Closed is among the kinds here, since this link has to last beyond one reply and its end is
    // a failure.
    for (auto kind :
         {StreamFailure::Kind::timeout, StreamFailure::Kind::closed, StreamFailure::Kind::error}) {
        // Runs until a step lies beyond the last use of the stream. Then nothing was broken, the
        // full reading must come back, and the loop ends.
        for (int step = 0;; ++step) {
            SCOPED_TRACE(step);
            // A new script for each step, because the queued answer is used up by the request.
            AnsweringStream script;
            script.answer_next("STAT 4 14074000 33554432 2097152 ok\n");
            // Wraps the script, so the steps before the broken one still reach it and get the real
            // answer.
            BreakingStream stream(script, step, kind);
            OmniRigBridgeClient bridge(stream, kWaits);
            const std::string result = shown(bridge.read_status(PollPass(1s)));
            if (!stream.broke()) {
                EXPECT_EQ(result, "online 14074000 USB rx 'ok'");
                break;
            }
            // Step 0 is the drop of late lines before the request: nothing is lost there.
            if (step == 0) {
                EXPECT_EQ(result, "online 14074000 USB rx 'ok'");
            } else {
                EXPECT_EQ(result.rfind("error: ", 0), 0u) << result;
            }
        }
    }
}

}  // namespace
}  // namespace wyr::wire::omnirig_bridge_protocol_tests
