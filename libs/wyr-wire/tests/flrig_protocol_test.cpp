/*
 * Plays FLRig's XML-RPC server from a script and checks what FlrigClient sends and how it words
 * each outcome. The free functions that build a request, read the values of a reply and choose a
 * data mode are tested first on their own. For the client, ScriptedFlrig takes the place of the
 * network: a test queues replies, runs one operation, and compares its result as a string and
 * often the request bodies too. Since FLRig gets a new connection for each call, the n-th queued
 * reply belongs to the n-th connection. The same class can break one chosen read or write, which
 * lets the last test fail an operation at every step in turn.
 */
#include "wyr/wire/flrig_protocol.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "breaking_stream.hpp"
#include "scripted_stream.hpp"

namespace wyr::wire::flrig_protocol_tests {
namespace {

using namespace std::chrono_literals;
using testing::BreakingStream;
using testing::ScriptedStream;

// Content-Length is taken from the body, so a test can change the body without making the head
// disagree with it.
std::string ok_reply(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}
// The value goes in unescaped, so a caller can pass plain text or markup such as <i4>0</i4>.
std::string value_reply(const std::string& value) {
    return ok_reply("<?xml version=\"1.0\"?><methodResponse><params><param><value>" + value +
                    "</value></param></params></methodResponse>");
}
std::string fault_reply(const std::string& text) {
    return ok_reply(
        "<?xml "
        "version=\"1.0\"?><methodResponse><fault><value><struct><member><name>faultCode</name><value><i4>1"
        "</i4></value></member><member><name>faultString</name><value>" +
        text + "</value></member></struct></value></fault></methodResponse>");
}
// An array is itself a value, so the list is wrapped by value_reply and the mode names sit one
// level deeper.
std::string modes_reply(const std::vector<std::string>& modes) {
    std::string array = "<array><data>";
    for (const auto& mode : modes) array += "<value>" + mode + "</value>";
    return value_reply(array + "</data></array>");
}

// One connection per call, as FLRig serves them: each answers with the next scripted reply and
// then closes, or the connection fails.
class ScriptedFlrig : public FlrigTransport {
public:
    // Replies and refusals share one queue, and their order is the order of the connections they
    // meet.
    void answer(std::string reply) { replies_.push_back(std::move(reply)); }
    void refuse(std::string text) { replies_.push_back(RigError{std::move(text)}); }
    // Breaks the stream of the whole exchange at its n-th use; -1 breaks nothing.
    int break_at = -1;
    // The kind of failure reported at the broken step; it has no effect while break_at is -1.
    StreamFailure::Kind break_kind = StreamFailure::Kind::error;

    // Uses up one queue entry per connection. A call beyond the script gets the error "refused",
    // so a client that makes too many calls shows it in its result. A refused connection adds no
    // entry to scripts_ and therefore no body either.
    RigResult<std::unique_ptr<ByteStream>> open(std::chrono::milliseconds) override {
        if (replies_.empty()) return RigError{"refused"};
        auto next = std::move(replies_.front());
        replies_.pop_front();
        if (auto* error = std::get_if<RigError>(&next)) return *error;
        // The stream keeps a reference to this element while later connections add more. A deque
        // leaves references valid when it grows at the end; a vector would move the elements.
        auto& script = scripts_.emplace_back();
        script.arrive(std::get<std::string>(next));
        // Queued behind the reply, so the client reads all of the reply first and then sees the
        // connection close, as the request's "Connection: close" asks for.
        script.fail(StreamFailure::Kind::closed, "closed");
        auto stream = std::make_unique<Counting>(*this, script);
        return std::unique_ptr<ByteStream>(std::move(stream));
    }
    // The request bodies, in order.
    std::vector<std::string> bodies() const {
        // Cuts each request after the blank line that ends its head. It relies on a whole head
        // having been written on each opened connection, so it is not for exchanges whose write
        // was broken.
        std::vector<std::string> sent;
        for (const auto& script : scripts_)
            sent.push_back(script.sent.substr(script.sent.find("\r\n\r\n") + 4));
        return sent;
    }
    const std::deque<ScriptedStream>& scripts() const { return scripts_; }
    // True once the step to break was reached. With break_at 2, three uses bring uses_ to 3 and
    // the answer is yes; an operation that ends after two uses was never disturbed.
    bool broke() const { return break_at >= 0 && uses_ > break_at; }

private:
    // Passes reads and writes on to the script and counts both. The counter lives in the owner, so
    // the numbering runs on from one connection to the next. Owner and script are held by
    // reference and must outlive the stream.
    struct Counting : ByteStream {
        Counting(ScriptedFlrig& owner, ScriptedStream& script) : owner(owner), script(script) {}
        std::optional<StreamFailure> write_all(std::string_view bytes) override {
            // Asked before the script is touched, so a broken write leaves nothing in sent.
            if (owner.breaks_now()) return StreamFailure{owner.break_kind, "broken on purpose"};
            return script.write_all(bytes);
        }
        std::variant<std::string, StreamFailure> read_some(std::chrono::milliseconds timeout) override {
            if (owner.breaks_now()) return StreamFailure{owner.break_kind, "broken on purpose"};
            return script.read_some(timeout);
        }
        ScriptedFlrig& owner;
        ScriptedStream& script;
    };
    // Numbers the uses from 0 and is true for one of them at most: the uses after the broken one
    // go through again. -1 matches no count.
    bool breaks_now() { return uses_++ == break_at; }

    std::deque<std::variant<std::string, RigError>> replies_;
    std::deque<ScriptedStream> scripts_;
    int uses_ = 0;
};

// The body expected for a call. Without parameters the params element is still there, but empty.
std::string call_body(std::string_view method, std::string_view params = "") {
    return "<?xml version=\"1.0\"?><methodCall><methodName>" + std::string(method) + "</methodName><params>" +
           std::string(params) + "</params></methodCall>";
}

TEST(FlrigRequest, IsThePostFlrigExpectsByteForByte) {
    const std::string body = call_body("rig.set_ptt", "<param><value><i4>1</i4></value></param>");
    // The parameters are passed as finished XML and must appear unchanged. Content-Length counts
    // the body alone, without the head.
    EXPECT_EQ(xmlrpc_request("127.0.0.1", 12345, "rig.set_ptt", "<param><value><i4>1</i4></value></param>"),
              "POST /RPC2 HTTP/1.1\r\nHost: 127.0.0.1:12345\r\nUser-Agent: WYR-Decoder\r\nContent-Type: "
              "text/xml\r\n"
              "Content-Length: " +
                  std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}

TEST(XmlrpcValues, ReadsTheShapesFlrigAnswersAndRefusesWhatItCannotRead) {
    struct Case {
        const char* body;
        std::vector<std::string> values;
    };
    // Arrays and structs give the values of their innermost elements in order. Entities are
    // decoded once, so "&amp;amp;" becomes "&amp;" and not "&", and spaces around a text are cut.
    // An empty value gives one empty string, while a reply without values gives an empty list.
    const Case cases[] = {
        {"<value><double>14074000.000000</double></value>", {"14074000.000000"}},
        {"<value>USB</value>", {"USB"}},
        {"<value><string> a &lt;b&gt; &quot;c&quot; &amp;amp; </string></value>", {"a <b> \"c\" &amp;"}},
        {"<value><array><data><value>LSB</value><value><string>USB</string></value></data></array></value>",
         {"LSB", "USB"}},
        {"<value><struct><member><name>faultCode</name><value><i4>4</i4></value></member></struct></value>",
         {"4"}},
        {"<value></value>", {""}},
        {"<methodResponse><params></params></methodResponse>", {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.body);
        auto values = xmlrpc_values(test.body);
        ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(values));
        EXPECT_EQ(std::get<std::vector<std::string>>(values), test.values);
    }
    EXPECT_EQ(std::get<RigError>(xmlrpc_values("<value><i4>1</i4>")).text,
              "FLRig's reply could not be read (a value is not closed)");
}

TEST(ChooseDigitalMode, PrefersTheRadiosDataModeAndSettlesOnlyForUsb) {
    struct Case {
        std::vector<std::string> modes;
        std::string result;  // the mode, its warning, or the error
    };
    // The choice follows a ranking and not the order of the radio's list: USB-D wins although
    // PKTUSB comes before it. Case is ignored in the search, but the name is returned as the radio
    // spells it. DATA_USB, with an underscore, does not count as a data mode, so USB is taken with
    // a warning.
    const Case cases[] = {
        {{"LSB", "USB", "CW", "PKTUSB", "USB-D"}, "USB-D"},
        {{"lsb", "usb", "data-u"}, "data-u"},
        {{"DATA_USB", "USB", "FM"},
         "USB warning: in USB, not a data mode: FLRig lists none for this radio (DATA_USB, USB, FM)"},
        {{"LSB", "usb", "CW", "AM"},
         "usb warning: in USB, not a data mode: FLRig lists none for this radio (LSB, usb, CW, AM)"},
        {{"AM", "FM"}, "error: FLRig lists neither a data mode nor USB for this radio (AM, FM)"},
        {{}, "error: FLRig reported no modes for this radio"},
    };
    for (const auto& test : cases) {
        auto choice = choose_digital_mode(test.modes);
        // Folds the three outcomes, a mode, a mode with a warning and an error, into one string
        // for the table.
        const std::string shown =
            std::holds_alternative<RigError>(choice)
                ? "error: " + std::get<RigError>(choice).text
                : std::get<ModeSet>(choice).mode + (std::get<ModeSet>(choice).warning.empty()
                                                        ? ""
                                                        : " warning: " + std::get<ModeSet>(choice).warning);
        EXPECT_EQ(shown, test.result);
    }
}

using Operation = std::function<std::string(FlrigClient&)>;

std::string shown(const std::optional<RigError>& error) {
    return error ? "error: " + error->text : "ok";
}

// Shows a reading as text such as "14074000 'USB' rx"; the quotes make an empty mode visible. The
// limit of 3 seconds covers the whole pass of three calls.
const Operation read_status = [](FlrigClient& rig) -> std::string {
    auto read = rig.read_status(PollPass(3s));
    if (auto* error = std::get_if<RigError>(&read)) return "error: " + error->text;
    const auto& r = std::get<RigReading>(read);
    return std::to_string(r.freq_hz) + " '" + r.mode + "'" + (r.tx ? " tx" : " rx");
};
// Leaves out the warning, which the ChooseDigitalMode test checks.
const Operation set_mode = [](FlrigClient& rig) -> std::string {
    auto set = rig.set_mode_digital();
    if (auto* error = std::get_if<RigError>(&set)) return "error: " + error->text;
    return std::get<ModeSet>(set).mode;
};
const Operation transceiver = [](FlrigClient& rig) -> std::string {
    auto name = rig.transceiver();
    if (auto* error = std::get_if<RigError>(&name)) return "error: " + error->text;
    return "'" + std::get<std::string>(name) + "'";
};
// Captures the value by copy, since the returned function runs after this one has ended.
Operation set_freq(std::uint64_t hz) {
    return [hz](FlrigClient& rig) { return shown(rig.set_freq(hz)); };
}
Operation set_ptt(bool on) {
    return [on](FlrigClient& rig) { return shown(rig.set_ptt(on)); };
}

// One row of the table: the replies to queue, the operation to run, and the requests and result
// expected from it.
struct Exchange {
    const char* name;
    Operation operation;
    std::vector<std::string> replies;  // one per connection; "refuse:" + text fails the connection
    std::vector<std::string> bodies;   // the request bodies sent, in order
    std::string result;
};

TEST(FlrigClient, EveryReplyAndErrorTextOfAScriptedExchange) {
    const auto vfo = call_body("rig.get_vfo");
    const auto mode = call_body("rig.get_mode");
    const auto ptt = call_body("rig.get_ptt");
    const auto modes = call_body("rig.get_modes");
    const auto xcvr = call_body("rig.get_xcvr");
    const auto set_mode_to = [](const std::string& name) {
        return call_body("rig.set_mode", "<param><value><string>" + name + "</string></value></param>");
    };
    // A status read asks for frequency, mode and PTT in that order. Without a frequency it stops
    // after the first call, so just one body is listed; an unreadable mode or PTT is tolerated and
    // reads as empty or receiving. 14074000.6 is rounded to 14074001, -5 becomes 0, and only a 1
    // with optional spaces means transmitting. A frequency out of range is refused before a
    // connection is opened. Status errors start with "lost FLRig", while a PTT error is the fault
    // text alone.
    const std::vector<Exchange> exchanges = {
        {"status",
         read_status,
         {value_reply("14074000"), value_reply("USB"), value_reply("<i4>0</i4>")},
         {vfo, mode, ptt},
         "14074000 'USB' rx"},
        {"rounded, transmitting",
         read_status,
         {value_reply("<double>14074000.6</double>"), value_reply("PKTUSB"), value_reply(" 1 ")},
         {vfo, mode, ptt},
         "14074001 'PKTUSB' tx"},
        {"negative",
         read_status,
         {value_reply("-5"), value_reply("USB"), value_reply("2")},
         {vfo, mode, ptt},
         "0 'USB' rx"},
        {"PTT true is not 1",
         read_status,
         {value_reply("7074000"), value_reply("USB"), value_reply("true")},
         {vfo, mode, ptt},
         "7074000 'USB' rx"},
        {"mode and PTT unreadable",
         read_status,
         {value_reply("7074000"), fault_reply("no mode"), "HTTP/1.1 500 Internal Server Error\r\n\r\n"},
         {vfo, mode, ptt},
         "7074000 '' rx"},
        {"bad frequency",
         read_status,
         {value_reply("abc")},
         {vfo},
         "error: lost FLRig: bad frequency from FLRig: abc"},
        {"no value",
         read_status,
         {ok_reply("<methodResponse/>")},
         {vfo},
         "error: lost FLRig: empty reply to rig.get_vfo"},
        {"fault",
         read_status,
         {fault_reply("rig not connected")},
         {vfo},
         "error: lost FLRig: rig not connected"},
        {"fault without a value",
         read_status,
         {ok_reply("<fault></fault>")},
         {vfo},
         "error: lost FLRig: unknown fault"},
        {"server error",
         read_status,
         {"HTTP/1.1 500 Internal Server Error\r\nServer: x\r\n\r\n"},
         {vfo},
         "error: lost FLRig: FLRig answered: HTTP/1.1 500 Internal Server Error"},
        {"no header end",
         read_status,
         {"HTTP/1.1 200 OK\r\n"},
         {vfo},
         "error: lost FLRig: bad reply from FLRig"},
        {"not reachable",
         read_status,
         {"refuse:not reachable (Connection refused)"},
         {},
         "error: lost FLRig: not reachable (Connection refused)"},
        {"invalid UTF-8 is replaced",
         read_status,
         {value_reply("7074000"), value_reply("US\xff"), value_reply("0")},
         {vfo, mode, ptt},
         "7074000 'US\xEF\xBF\xBD' rx"},
        {"tune",
         set_freq(7'074'000),
         {value_reply("<double>7074000</double>")},
         {call_body("rig.set_vfo", "<param><value><double>7074000.0</double></value></param>")},
         "ok"},
        {"tune beyond range",
         set_freq(400'000'000'000),
         {},
         {},
         "error: the frequency 400000000000 Hz is out of range (1 Hz to 300000000000 Hz)"},
        {"key",
         set_ptt(true),
         {ok_reply("<methodResponse><params></params></methodResponse>")},
         {call_body("rig.set_ptt", "<param><value><i4>1</i4></value></param>")},
         "ok"},
        {"unkey refused",
         set_ptt(false),
         {fault_reply("PTT failed")},
         {call_body("rig.set_ptt", "<param><value><i4>0</i4></value></param>")},
         "error: PTT failed"},
        {"data mode",
         set_mode,
         {modes_reply({"LSB", "USB", "CW", "PKTUSB", "USB-D"}), value_reply("")},
         {modes, set_mode_to("USB-D")},
         "USB-D"},
        {"modes fault",
         set_mode,
         {fault_reply("no rig")},
         {modes},
         "error: FLRig reported no modes for this radio"},
        {"transceiver", transceiver, {value_reply("IC-7300")}, {xcvr}, "'IC-7300'"},
        {"unnamed transceiver", transceiver, {value_reply("")}, {xcvr}, "''"},
        {"no FLRig",
         transceiver,
         {"refuse:not reachable (Connection refused)"},
         {},
         "error: cannot use FLRig at 127.0.0.1:12345: not reachable (Connection refused)"},
    };
    for (const auto& exchange : exchanges) {
        SCOPED_TRACE(exchange.name);
        ScriptedFlrig flrig;
        for (const auto& reply : exchange.replies) {
            // With 0 as the position, rfind looks at the start of the string alone. The prefix is
            // 7 characters long, which is what substr skips.
            if (reply.rfind("refuse:", 0) == 0) {
                flrig.refuse(reply.substr(7));
            } else {
                flrig.answer(reply);
            }
        }
        FlrigClient rig(flrig, "127.0.0.1", 12345);
        EXPECT_EQ(exchange.operation(rig), exchange.result);
        // Catches requests that are missing, repeated or out of order even when the result text is
        // right.
        EXPECT_EQ(flrig.bodies(), exchange.bodies);
    }
}

TEST(FlrigClient, AReplyOverOneMebibyteIsRefused) {
    ScriptedFlrig flrig;
    // The value alone already has the length of the limit, so the markup and the head around it
    // push the reply over.
    flrig.answer(value_reply(std::string(kFlrigMaxReply, 'x')));
    FlrigClient rig(flrig, "127.0.0.1", 12345);
    EXPECT_EQ(read_status(rig), "error: lost FLRig: FLRig's reply is longer than 1 MiB");
}

TEST(FlrigClient, APassGivesWayToPushToTalkBetweenCalls) {
    ScriptedFlrig flrig;
    flrig.answer(value_reply("14074000"));
    flrig.answer(value_reply("USB"));
    FlrigClient rig(flrig, "127.0.0.1", 12345);
    int calls = 0;
    // The pass asks this function whether to give way. It says no the first time and yes from the
    // second on, so the frequency is read and the pass stops before asking for the mode, which is
    // why one body was sent.
    auto read = rig.read_status(PollPass(3s, [&] { return ++calls > 1; }));
    ASSERT_TRUE(std::holds_alternative<RigError>(read));
    EXPECT_EQ(std::get<RigError>(read).text, kPollYieldedText);
    EXPECT_EQ(flrig.bodies().size(), 1u);

    // A limit of 0 ms is used up at once. The error names the limit and differs from the text for
    // giving way.
    auto late = rig.read_status(PollPass(0ms));
    EXPECT_EQ(std::get<RigError>(late).text, "lost FLRig: the status read took longer than 0 ms");
}

TEST(FlrigClient, ALinkBrokenAtAnyStepGivesAnErrorText) {
    struct Case {
        const char* name;
        Operation operation;
        std::vector<std::string> replies;
    };
    const std::vector<Case> cases = {
        {"read_status", read_status, {value_reply("14074000")}},  // mode and PTT may fail
        {"set_ptt", set_ptt(true), {value_reply("")}},
        {"transceiver", transceiver, {value_reply("IC-7300")}},
    };
    for (const auto& test : cases) {
        // The closed kind is not tried, because a close is the normal end of a reply here, as
        // open() scripts it.
        for (auto kind : {StreamFailure::Kind::timeout, StreamFailure::Kind::error}) {
            // The number of reads and writes need not be known: the step grows until an operation
            // ends before reaching it, and the break below leaves the loop.
            for (int step = 0;; ++step) {
                SCOPED_TRACE(std::string(test.name) + " broken at step " + std::to_string(step));
                // Built anew for each step, since replies are used up and the counter has to start
                // at 0.
                ScriptedFlrig flrig;
                // A status read finds one reply here, so its mode and PTT calls meet an empty
                // queue and are refused. No stream is opened for them and no use counted, which
                // limits the broken steps to the frequency call.
                for (const auto& reply : test.replies) flrig.answer(reply);
                flrig.break_at = step;
                flrig.break_kind = kind;
                FlrigClient rig(flrig, "127.0.0.1", 12345);
                const std::string result = test.operation(rig);
                // Must be checked before the result: when nothing was broken, the result is no
                // error.
                if (!flrig.broke()) break;
                EXPECT_EQ(result.rfind("error: ", 0), 0u) << result;
            }
        }
    }
}

}  // namespace
}  // namespace wyr::wire::flrig_protocol_tests
