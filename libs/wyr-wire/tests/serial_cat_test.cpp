/*
 * Plays the radio's side of five CAT dialects and checks what SerialCat reports and sends. A large
 * table covers single operations, each with a fresh port and a fresh SerialCat. Later tests keep
 * one SerialCat over several operations, because it remembers optional queries that the radio does
 * not support. The rest cover interrupted reads, a time budget on a busy bus, names and addresses,
 * and ports that break part-way. Replies are queued before the operation runs, as the scripted
 * stream does not react to what is sent.
 */
#include "wyr/wire/serial_cat.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "breaking_stream.hpp"
#include "scripted_stream.hpp"

namespace wyr::wire::serial_cat_tests {
namespace {

using namespace std::chrono_literals;
using testing::BreakingStream;
using testing::ScriptedStream;

// "FE FE 94 E0 03 FD" as bytes.
std::string hex(std::string_view spaced) {
    // Steps by three, two digits and one blank, so the bytes must be separated by exactly one
    // space. When a literal is split over two lines, the blank has to be kept at the join.
    std::string bytes;
    for (std::size_t i = 0; i < spaced.size(); i += 3) {
        bytes += static_cast<char>(std::stoi(std::string(spaced.substr(i, 2)), nullptr, 16));
    }
    return bytes;
}

// A Kenwood or Elecraft IF reply: the frequency field, then filler up to the transmit flag
// (character 28) and the mode (character 29).
std::string if_reply(std::string_view frequency11, char tx, char mode) {
    // "IF" and eleven digits make 13 characters, and the filler brings them to 28, so the flag
    // lands at index 28 and the mode at index 29, counted from zero. With the four closing zeros
    // the reply is 34 characters before its semicolon. That is why the bad-frequency row cuts the
    // text at 34.
    std::string reply = "IF" + std::string(frequency11);
    reply.resize(28, '0');
    return reply + tx + mode + "0000;";
}

enum class Op { read, set_freq, digital, ptt_on, ptt_off };

// Runs one operation and turns its result into text. The frequency is used by set_freq alone; the
// other operations ignore it.
std::string outcome(SerialCat& cat, Op op, std::uint64_t hz) {
    auto as_text = [](const std::optional<std::string>& error) { return error ? "error: " + *error : "ok"; };
    switch (op) {
        case Op::read: {
            auto got = cat.read_status(PollPass(3s));
            if (auto* error = std::get_if<std::string>(&got)) return "error: " + *error;
            const auto& reading = std::get<SerialReading>(got);
            // An empty mode leaves two blanks in a row, as in "14074000  rx". An unknown mode code
            // shows as "?", so the two cases stay distinct.
            return std::to_string(reading.freq_hz) + " " + reading.mode +
                   (reading.transmitting ? " tx" : " rx");
        }
        case Op::set_freq:
            return as_text(cat.set_freq(hz));
        case Op::digital:
            return as_text(cat.set_mode_digital());
        case Op::ptt_on:
            return as_text(cat.set_ptt(true));
        case Op::ptt_off:
            return as_text(cat.set_ptt(false));
    }
    return {};
}

struct Exchange {
    const char* name;
    CatDialect dialect;
    Op op;
    // Rows that do not tune pass 0.
    std::uint64_t hz;
    std::vector<std::string> replies;  // what the radio sends, one read each
    std::string sent;                  // what must go out; empty: not checked
    std::string result;
    bool then_closes = false;  // the port reports its end after the replies
};

// The four requests of a full Icom read, in order: frequency (03), mode (04), data mode (1A 06)
// and transmit state (1C 00). Requests carry 94 E0, radio first; replies carry E0 94, which is how
// the client tells its own echo from an answer. This must stay above the table: both are
// initialised at run time in the order they are written, and the table copies this string.
const std::string kIcomReadSent =
    hex("FE FE 94 E0 03 FD FE FE 94 E0 04 FD FE FE 94 E0 1A 06 FD FE FE 94 E0 1C 00 FD");

// Icom frequencies hold two decimal digits per byte, lowest pair first: 00 40 07 14 00 reads
// backwards as 0014074000, or 14074000 Hz. Kenwood and Elecraft use eleven digits of text and
// Yaesu nine, which sets the highest frequency each can tune to. The same mode digit can differ by
// dialect: 6 is RTTY on a Kenwood but DATA-U on an Elecraft. Text commands that set something
// expect no reply, so their rows succeed with an empty script; Icom commands need an FB, and FA is
// a refusal.
const Exchange kExchanges[] = {
    {"CivEchoIsSkipped",
     CatDialect::icom,
     Op::read,
     0,
     {hex("FE FE 94 E0 03 FD"), hex("FE FE E0 94 03 00 40 07 14 00 FD"), hex("FE FE E0 94 04 01 01 FD"),
      hex("FE FE E0 94 1A 06 00 FD"), hex("FE FE E0 94 1C 00 00 FD")},
     kIcomReadSent,
     "14074000 USB rx"},
    {"CivDataModeAndTransmitting",
     CatDialect::icom,
     Op::read,
     0,
     {hex("FE FE E0 94 03 00 40 07 14 00 FD FE FE E0 94 04 01 FD"), hex("FE FE E0 94 1A 06 01 FD"),
      hex("FE FE E0 94 1C 00 01 FD")},
     "",
     "14074000 DATA-U tx"},
    {"CivLsbInDataModeIsDataL",
     CatDialect::icom,
     Op::read,
     0,
     {hex("FE FE E0 94 03 00 40 07 07 00 FD FE FE E0 94 04 00 FD FE FE E0 94 1A 06 01 FD"),
      hex("FE FE E0 94 1C 00 00 FD")},
     "",
     "7074000 DATA-L rx"},
    {"CivUnknownModeCode",
     CatDialect::icom,
     Op::read,
     0,
     {hex("FE FE E0 94 03 00 40 07 14 00 FD FE FE E0 94 04 22 FD FE FE E0 94 1A 06 00 FD FE FE E0 94 1C 00 "
          "00 FD")},
     "",
     "14074000 ? rx"},
    {"CivModeQueryUnansweredGivesEmptyMode",
     CatDialect::icom,
     Op::read,
     0,
     {hex("FE FE E0 94 03 00 40 07 14 00 FD")},
     "",
     "14074000  rx"},
    {"CivOtherStationsAreSkippedUntilTheFramesRunOut", CatDialect::icom, Op::read, 0,
     std::vector<std::string>(12, hex("FE FE E0 98 03 00 40 07 14 00 FD")), "",
     "error: no reply from the radio (check the port, speed and CI-V address)"},
    {"CivShortFrequency",
     CatDialect::icom,
     Op::read,
     0,
     {hex("FE FE E0 94 03 00 40 FD")},
     "",
     "error: short frequency reply from the radio"},
    {"CivFrequencyDigitsThatAreNotBcd",
     CatDialect::icom,
     Op::read,
     0,
     {hex("FE FE E0 94 03 0A 40 07 14 00 FD")},
     "",
     "error: garbled reply from the radio"},
    {"CivSilentRadio",
     CatDialect::icom,
     Op::read,
     0,
     {},
     hex("FE FE 94 E0 03 FD"),
     "error: no reply from the radio (check the port, speed and CI-V address)"},
    {"CivSetFrequency",
     CatDialect::icom,
     Op::set_freq,
     14'074'000,
     {hex("FE FE E0 94 FB FD")},
     hex("FE FE 94 E0 05 00 40 07 14 00 FD"),
     "ok"},
    {"CivFrequencyBeyondTenDigitsIsRefused",
     CatDialect::icom,
     Op::set_freq,
     10'000'000'000,
     {},
     "",
     "error: cannot tune to 10000000000 Hz: the radio's CAT commands reach at most 9999999999 Hz"},
    {"CivDigitalModeSetsUsbThenData",
     CatDialect::icom,
     Op::digital,
     0,
     {hex("FE FE E0 94 FB FD"), hex("FE FE E0 94 FB FD")},
     hex("FE FE 94 E0 06 01 01 FD FE FE 94 E0 1A 06 01 01 FD"),
     "ok"},
    {"CivPttRefused",
     CatDialect::icom,
     Op::ptt_on,
     0,
     {hex("FE FE E0 94 FA FD")},
     hex("FE FE 94 E0 1C 00 01 FD"),
     "error: the radio refused the command; try RTS or DTR for PTT instead"},
    {"CivPttOff",
     CatDialect::icom,
     Op::ptt_off,
     0,
     {hex("FE FE 94 E0 1C 00 00 FD FE FE E0 94 FB FD")},
     hex("FE FE 94 E0 1C 00 00 FD"),
     "ok"},

    {"KenwoodIfTransmittingUsb",
     CatDialect::kenwood,
     Op::read,
     0,
     {if_reply("00014074000", '1', '2')},
     "IF;",
     "14074000 USB tx"},
    {"KenwoodMode6IsRtty",
     CatDialect::kenwood,
     Op::read,
     0,
     {if_reply("00014074000", '0', '6')},
     "",
     "14074000 RTTY rx"},
    {"ElecraftMode6IsDataU",
     CatDialect::elecraft,
     Op::read,
     0,
     {if_reply("00014074000", '0', '6')},
     "",
     "14074000 DATA-U rx"},
    {"ElecraftMode9IsDataL",
     CatDialect::elecraft,
     Op::read,
     0,
     {if_reply("00007074000", '0', '9')},
     "",
     "7074000 DATA-L rx"},
    {"KenwoodMode8IsUnknown",
     CatDialect::kenwood,
     Op::read,
     0,
     {if_reply("00014074000", '0', '8')},
     "",
     "14074000 ? rx"},
    {"KenwoodUnsolicitedReplyIsSkipped",
     CatDialect::kenwood,
     Op::read,
     0,
     {"FA00014074000;", "\r\n" + if_reply("00014074000", '0', '2')},
     "IF;",
     "14074000 USB rx"},
    {"KenwoodShortIfReply",
     CatDialect::kenwood,
     Op::read,
     0,
     {"IF" + std::string(27, '0') + ";"},
     "",
     "error: unexpected reply to IF: IF" + std::string(27, '0')},
    {"KenwoodBadFrequencyField",
     CatDialect::kenwood,
     Op::read,
     0,
     {if_reply("0001407x000", '0', '2')},
     "",
     "error: bad frequency in reply: " + if_reply("0001407x000", '0', '2').substr(0, 34)},
    {"KenwoodRepliesWithoutThePrefixRunOut", CatDialect::kenwood, Op::read, 0,
     std::vector<std::string>(8, "FA00014074000;"), "",
     "error: no reply from the radio (check the port and speed)"},
    {"KenwoodEndlessGarbage",
     CatDialect::kenwood,
     Op::read,
     0,
     {std::string(300, 'x')},
     "",
     "error: garbled reply from the radio"},
    {"KenwoodPortClosed",
     CatDialect::kenwood,
     Op::read,
     0,
     {"IF000"},
     "",
     "error: the serial port closed",
     true},
    {"KenwoodSetFrequency", CatDialect::kenwood, Op::set_freq, 14'074'000, {}, "FA00014074000;", "ok"},
    {"ElecraftSetFrequency", CatDialect::elecraft, Op::set_freq, 14'074'000, {}, "FA00014074000;", "ok"},
    {"KenwoodFrequencyBeyondElevenDigits",
     CatDialect::kenwood,
     Op::set_freq,
     100'000'000'000,
     {},
     "",
     "error: cannot tune to 100000000000 Hz: the radio's CAT commands reach at most 99999999999 Hz"},
    {"KenwoodDigitalMode", CatDialect::kenwood, Op::digital, 0, {}, "MD2;DA1;", "ok"},
    {"ElecraftDigitalMode", CatDialect::elecraft, Op::digital, 0, {}, "MD6;DT0;", "ok"},
    {"KenwoodPttOn", CatDialect::kenwood, Op::ptt_on, 0, {}, "TX;", "ok"},
    {"KenwoodPttOff", CatDialect::kenwood, Op::ptt_off, 0, {}, "RX;", "ok"},

    {"YaesuDataU",
     CatDialect::yaesu,
     Op::read,
     0,
     {"FA014074000;", "MD0C;", "TX0;"},
     "FA;MD0;TX;",
     "14074000 DATA-U rx"},
    {"YaesuEmptyModeAndTransmitting",
     CatDialect::yaesu,
     Op::read,
     0,
     {"FA007074000;MD0;TX1;"},
     "",
     "7074000  tx"},
    {"YaesuBadFrequency",
     CatDialect::yaesu,
     Op::read,
     0,
     {"FA01407400O;"},
     "",
     "error: bad frequency in reply: FA01407400O"},
    {"YaesuSetFrequency", CatDialect::yaesu, Op::set_freq, 14'074'000, {}, "FA014074000;", "ok"},
    {"YaesuFrequencyBeyondNineDigits",
     CatDialect::yaesu,
     Op::set_freq,
     1'000'000'000,
     {},
     "",
     "error: cannot tune to 1000000000 Hz: the radio's CAT commands reach at most 999999999 Hz"},
    {"YaesuDigitalMode", CatDialect::yaesu, Op::digital, 0, {}, "MD0C;", "ok"},
    {"YaesuPtt", CatDialect::yaesu, Op::ptt_on, 0, {}, "TX1;", "ok"},

    {"LegacyRead",
     CatDialect::yaesu_legacy,
     Op::read,
     0,
     {hex("01 40 74 00 0A"), hex("80")},
     hex("00 00 00 00 03 00 00 00 00 F7"),
     "14074000 DATA-U rx"},
    {"LegacyTransmittingWhenBit7IsClear",
     CatDialect::yaesu_legacy,
     Op::read,
     0,
     {hex("00 70 74 00 01 0F")},
     "",
     "7074000 USB tx"},
    {"LegacySetFrequency",
     CatDialect::yaesu_legacy,
     Op::set_freq,
     7'074'000,
     {},
     hex("00 70 74 00 01"),
     "ok"},
    {"LegacyDigitalMode", CatDialect::yaesu_legacy, Op::digital, 0, {}, hex("0A 00 00 00 07"), "ok"},
    {"LegacyPttAnswered", CatDialect::yaesu_legacy, Op::ptt_on, 0, {hex("00")}, hex("00 00 00 00 08"), "ok"},
    {"LegacyPttAlreadyOffIsAnsweredToo",
     CatDialect::yaesu_legacy,
     Op::ptt_off,
     0,
     {hex("F0")},
     hex("00 00 00 00 88"),
     "ok"},
    {"LegacyPttUnanswered",
     CatDialect::yaesu_legacy,
     Op::ptt_on,
     0,
     {},
     hex("00 00 00 00 08 00 00 00 00 F7"),
     "error: the radio did not confirm push-to-talk; try RTS or DTR for PTT instead"},
};

// Adds nothing to the base class; it exists to give the parameterised test its type.
class SerialCatExchange : public ::testing::TestWithParam<Exchange> {};

TEST_P(SerialCatExchange, RequestReplyResult) {
    const Exchange& exchange = GetParam();
    ScriptedStream port;
    // Each entry is one read, and a single read may carry several frames or only part of one.
    for (const auto& reply : exchange.replies) port.arrive(reply);
    // Without this the end of the script reads as a time-out, which gives a different error text
    // from a closed port.
    if (exchange.then_closes) port.fail(StreamFailure::Kind::closed);
    // The address shows up in the Icom frames only. It is 94 because the scripted replies come
    // from that address; frames from 98 are skipped.
    SerialCat cat(port, exchange.dialect, 0x94);
    EXPECT_EQ(outcome(cat, exchange.op, exchange.hz), exchange.result);
    if (!exchange.sent.empty()) {
        EXPECT_EQ(port.sent, exchange.sent);
    }
}

INSTANTIATE_TEST_SUITE_P(Dialects, SerialCatExchange, ::testing::ValuesIn(kExchanges),
                         [](const auto& info) { return std::string(info.param.name); });

// The scripted stream answers an empty script at once; a radio that does answer the transmit-state
// query late is a different stream.
TEST(SerialCat, LegacyPttWithoutItsAnswerIsConfirmedByTheTransmitState) {
    // Ignores the push-to-talk command itself and answers just the state query, so the client must
    // rely on its fallback.
    struct AnswersOnlyTheStateQuery : ByteStream {
        std::optional<StreamFailure> write_all(std::string_view bytes) override {
            // The state query is the five-byte command that ends in F7. Its answer 0F has bit 7
            // clear, which means transmitting.
            if (bytes.back() == '\xF7') pending = "\x0F";  // transmitting
            return std::nullopt;
        }
        std::variant<std::string, StreamFailure> read_some(std::chrono::milliseconds) override {
            if (pending.empty()) return StreamFailure{StreamFailure::Kind::timeout, "timed out"};
            // Hands the byte over once and empties the store, so a further read times out until
            // the next state query.
            return std::exchange(pending, "");
        }
        std::string pending;
    } port;
    SerialCat cat(port, CatDialect::yaesu_legacy, 0);
    // The command gets no answer, but the radio reports that it is transmitting, which is the
    // state that was asked for.
    EXPECT_EQ(cat.set_ptt(true), std::nullopt);
    // The same report contradicts a switch to receive, so the call must fail and not assume
    // success.
    EXPECT_EQ(cat.set_ptt(false), "the radio did not confirm push-to-talk; try RTS or DTR for PTT instead");
}

TEST(SerialCat, AQueryTheRadioLacksIsGivenUpForGood) {
    ScriptedStream port;
    // A Yaesu that does not know TX;: the first read waits for it once, the next reads skip it.
    port.arrive("FA014074000;MD02;");
    SerialCat cat(port, CatDialect::yaesu, 0);
    // The transmit state is unknown here and is reported as receiving.
    EXPECT_EQ(outcome(cat, Op::read, 0), "14074000 USB rx");
    port.arrive("FA014074000;MD02;");
    // Cleared so that the check below sees the requests of the second read alone.
    port.sent.clear();
    EXPECT_EQ(outcome(cat, Op::read, 0), "14074000 USB rx");
    // "TX;" is missing although the port was never reopened: the memory belongs to the SerialCat
    // object, so a new object would ask again.
    EXPECT_EQ(port.sent, "FA;MD0;");
}

TEST(SerialCat, AnIcomThatRefusesTheDataQueryIsNeverAskedAgain) {
    ScriptedStream port;
    // The three frames answer the frequency, the mode and the data query, the last with the
    // refusal FA. The transmit state follows in a read of its own, so the refusal must not end the
    // status read.
    port.arrive(hex("FE FE E0 94 03 00 40 07 14 00 FD FE FE E0 94 04 01 FD FE FE E0 94 FA FD"));
    port.arrive(hex("FE FE E0 94 1C 00 00 FD"));
    SerialCat cat(port, CatDialect::icom, 0x94);
    EXPECT_EQ(outcome(cat, Op::read, 0), "14074000 USB rx");

    port.sent.clear();
    // Has no frame for the data query. If the client still asked for it, the transmit-state frame
    // would arrive in its place.
    port.arrive(hex("FE FE E0 94 03 00 40 07 14 00 FD FE FE E0 94 04 01 FD FE FE E0 94 1C 00 00 FD"));
    EXPECT_EQ(outcome(cat, Op::read, 0), "14074000 USB rx");
    EXPECT_EQ(port.sent, hex("FE FE 94 E0 03 FD FE FE 94 E0 04 FD FE FE 94 E0 1C 00 FD"));

    port.sent.clear();
    port.arrive(hex("FE FE E0 94 FB FD"));
    EXPECT_EQ(outcome(cat, Op::digital, 0), "ok");
    // Setting the digital mode uses the same memory: only USB is selected, the data command 1A 06
    // is left out, and the result is still "ok".
    EXPECT_EQ(port.sent, hex("FE FE 94 E0 06 01 01 FD"));
}

// A push-to-talk command that comes while a read is answered cuts in before the read's next
// request; the query that did not go out is no sign that the radio lacks it.
TEST(SerialCat, AReadGivesWayBetweenItsRequestsAndKeepsItsOptionalQueries) {
    struct Case {
        CatDialect dialect;
        std::string first_reply;  // to the read's first request, the one that goes out
        std::string first_sent;
        std::vector<std::string> whole_read;  // the replies of the read that follows
        std::string whole_sent;
    };
    // These dialects have follow-up queries that could wrongly be marked as unsupported. In the
    // legacy frames the digits run from the highest down in units of 10 Hz: 01 40 74 00 is
    // 1407400, or 14074000 Hz, and the fifth byte, 01, is USB. The status byte 80 has bit 7 set
    // and so means receiving.
    const Case cases[] = {
        {CatDialect::icom,
         hex("FE FE E0 94 03 00 40 07 14 00 FD"),
         hex("FE FE 94 E0 03 FD"),
         {hex("FE FE E0 94 03 00 40 07 14 00 FD"), hex("FE FE E0 94 04 01 01 FD"),
          hex("FE FE E0 94 1A 06 00 FD"), hex("FE FE E0 94 1C 00 00 FD")},
         kIcomReadSent},
        {CatDialect::yaesu, "FA014074000;", "FA;", {"FA014074000;", "MD02;", "TX0;"}, "FA;MD0;TX;"},
        {CatDialect::yaesu_legacy,
         hex("01 40 74 00 01"),
         hex("00 00 00 00 03"),
         {hex("01 40 74 00 01"), hex("80")},
         hex("00 00 00 00 03 00 00 00 00 F7")},
    };
    for (const auto& c : cases) {
        ScriptedStream port;
        port.arrive(c.first_reply);
        SerialCat cat(port, c.dialect, 0x94);
        int asked = 0;
        // Counts how often the pass asks. The first time gives 1, so the first request goes out;
        // the second gives 2, and the read yields before its next request.
        auto gave_way = cat.read_status(PollPass(3s, [&] { return ++asked > 1; }));
        EXPECT_EQ(std::get<std::string>(gave_way), kPollYieldedText) << int(c.dialect);
        EXPECT_EQ(port.sent, c.first_sent);

        port.sent.clear();
        for (const auto& reply : c.whole_read) port.arrive(reply);
        EXPECT_EQ(outcome(cat, Op::read, 0), "14074000 USB rx");
        // The full list of requests shows that the interrupted read did not mark any optional
        // query as missing.
        EXPECT_EQ(port.sent, c.whole_sent) << int(c.dialect);
    }
    // A push-to-talk command already waiting when the read begins sends nothing at all.
    ScriptedStream port;
    SerialCat cat(port, CatDialect::kenwood, 0);
    // The check is already true at the first question, before any request has been sent.
    EXPECT_EQ(std::get<std::string>(cat.read_status(PollPass(3s, [] { return true; }))), kPollYieldedText);
    EXPECT_EQ(port.sent, "");
}

// A bus that never stops talking cannot hold an operation past its budget.
TEST(SerialCat, AnOperationEndsWithinItsBudgetHoweverTheBusChatters) {
    // Always has another byte ready, so a client that restarted its wait on every byte would never
    // finish.
    struct Chatter : ByteStream {
        std::optional<StreamFailure> write_all(std::string_view) override { return std::nullopt; }
        std::variant<std::string, StreamFailure> read_some(std::chrono::milliseconds timeout) override {
            // One byte every 5 ms.
            if (timeout < 5ms) {
                std::this_thread::sleep_for(timeout);
                return StreamFailure{StreamFailure::Kind::timeout, "timed out"};
            }
            std::this_thread::sleep_for(5ms);
            // Never a semicolon, so no reply is ever complete.
            return std::string("x");
        }
    } port;
    // Even the longer of the two times, 500 ms, allows only about 100 bytes at 5 ms each. The time
    // limit is therefore reached well before the length limit.
    SerialCat cat(port, CatDialect::kenwood, 0, SerialTiming{500ms, 50ms});
    // Without the budget the chatter would end as a garbled reply after 256 bytes.
    EXPECT_EQ(outcome(cat, Op::read, 0),
              "error: no reply from the radio (check the port, speed and CI-V address)");
}

TEST(SerialCat, RigNames) {
    ScriptedStream port;
    EXPECT_EQ(SerialCat(port, CatDialect::icom, 0x94).rig_name(), "Icom CI-V (address 94)");
    // A small address is padded to two upper-case hex digits.
    EXPECT_EQ(SerialCat(port, CatDialect::icom, 0x0A).rig_name(), "Icom CI-V (address 0A)");
    EXPECT_EQ(SerialCat(port, CatDialect::kenwood, 0).rig_name(), "Kenwood CAT");
    EXPECT_EQ(SerialCat(port, CatDialect::elecraft, 0).rig_name(), "Elecraft CAT");
    EXPECT_EQ(SerialCat(port, CatDialect::yaesu, 0).rig_name(), "Yaesu CAT");
    EXPECT_EQ(SerialCat(port, CatDialect::yaesu_legacy, 0).rig_name(), "Yaesu CAT (FT-817/857/897)");
    // The legacy dialect needs two stop bits where the newer Yaesu one uses one, so the port must
    // be opened to suit the dialect.
    EXPECT_EQ(cat_dialect_row(CatDialect::yaesu_legacy).stop_bits, 2);
    EXPECT_EQ(cat_dialect_row(CatDialect::yaesu).stop_bits, 1);
}

TEST(SerialCat, CivAddressTexts) {
    // The text is read as hexadecimal with or without a 0x prefix or an h suffix, so "94" is 148
    // in decimal. Blanks around it and a leading plus are accepted, a blank inside is not. Zero,
    // F0 and values above one byte are refused, and so is E0, the address the client uses for
    // itself in its frames.
    const std::pair<const char*, int> cases[] = {
        {"94", 0x94},   {"0x94", 0x94}, {"94h", 0x94}, {"94H", 0x94}, {" 0X94 ", 0x94}, {"+5e", 0x5E},
        {"0094", 0x94}, {"1", 0x01},    {"EF", 0xEF},  {"E0", -1},    {"0", -1},        {"F0", -1},
        {"1FF", -1},    {"", -1},       {"0x", -1},    {"9 4", -1},   {"-94", -1},      {"IC", -1},
    };
    for (const auto& [text, expected] : cases) {
        auto address = parse_civ_address(text);
        // No address can be negative, so -1 stands for a refusal and one comparison covers both
        // outcomes.
        EXPECT_EQ(address ? int(*address) : -1, expected) << "'" << text << "'";
    }
}

struct FullExchange {
    CatDialect dialect;
    std::vector<std::string> replies;  // one byte per read is how a real port often delivers
    // What the exchange gives when nothing breaks.
    std::string reading;
};

// Breaking the port at every step of a read gives either the whole reading, the reading without
// an optional part, or the closed-port text; never a made-up value.
TEST(SerialCat, APortThatBreaksAtAnyStepGivesAnErrorTextOrATrueReading) {
    // Two rows include traffic that must be skipped: the Icom one starts with the echo of the
    // request, and the Kenwood one with an unrequested FA reply. Breaks inside that traffic are
    // tested as well.
    const FullExchange exchanges[] = {
        {CatDialect::icom,
         {hex("FE FE 94 E0 03 FD FE FE E0 94 03 00 40 07 14 00 FD"), hex("FE FE E0 94 04 01 01 FD"),
          hex("FE FE E0 94 1A 06 00 FD"), hex("FE FE E0 94 1C 00 00 FD")},
         "14074000 USB rx"},
        {CatDialect::kenwood, {"FA00014074000;", if_reply("00014074000", '0', '2')}, "14074000 USB rx"},
        {CatDialect::yaesu, {"FA014074000;", "MD02;", "TX0;"}, "14074000 USB rx"},
        {CatDialect::yaesu_legacy, {hex("01 40 74 00 01"), hex("80")}, "14074000 USB rx"},
    };
    for (const auto& exchange : exchanges) {
        std::string whole;
        for (const auto& reply : exchange.replies) whole += reply;
        bool completed = false;
        for (int breaks_at = 0; !completed; ++breaks_at) {
            ASSERT_LT(breaks_at, 200);
            ScriptedStream script;
            // One byte per read gives a possible break between any two bytes, including the middle
            // of a frame.
            for (char byte : whole) script.arrive(std::string(1, byte));
            // The port stays broken after the first failure, as a closed one would, so later
            // requests of the same read cannot succeed either.
            BreakingStream port(script, breaks_at, StreamFailure::Kind::closed,
                                BreakingStream::Lasting::for_good);
            SerialCat cat(port, exchange.dialect, 0x94);
            auto got = outcome(cat, Op::read, 0);
            // The right text alone does not prove a whole read. A Yaesu whose port breaks at the
            // last query also gives "14074000 USB rx", because an unknown transmit state reads as
            // receiving. The loop therefore goes on until the port did not break at all.
            completed = got == exchange.reading && script.sent.size() > 0 && !port.broke();
            if (got.starts_with("error: ")) {
                EXPECT_EQ(got, "error: the serial port closed")
                    << int(exchange.dialect) << " at " << breaks_at;
            } else {
                // Once the frequency has been read, a later break may cost the mode or the
                // transmit state, but the frequency must be the true one.
                EXPECT_TRUE(got.starts_with("14074000 "))
                    << int(exchange.dialect) << " at " << breaks_at << ": " << got;
            }
        }
    }
}

// The same for the commands: done, or the closed-port text; never a success that did not happen.
TEST(SerialCat, APortThatBreaksAtAnyStepOfACommandSaysSo) {
    struct Command {
        CatDialect dialect;
        Op op;
        // Empty for commands that the radio does not answer; there, only the write can fail.
        std::string reply;
        // The Icom push-to-talk error adds advice on RTS and DTR to the port's text, while the
        // Yaesu ones report the closed port alone.
        std::string failure;
    };
    const std::string closed = "error: the serial port closed";
    const Command commands[] = {
        {CatDialect::icom, Op::set_freq, hex("FE FE 94 E0 05 00 40 07 14 00 FD FE FE E0 94 FB FD"), closed},
        {CatDialect::icom, Op::ptt_on, hex("FE FE E0 94 FB FD"), closed + "; try RTS or DTR for PTT instead"},
        {CatDialect::kenwood, Op::set_freq, "", closed},
        {CatDialect::yaesu, Op::ptt_on, "", closed},
        {CatDialect::yaesu_legacy, Op::ptt_on, hex("00"), closed},
        {CatDialect::yaesu_legacy, Op::set_freq, "", closed},
    };
    for (const auto& command : commands) {
        for (int breaks_at = 0;; ++breaks_at) {
            // Stops the test if a command never succeeds; otherwise the loop would not end.
            ASSERT_LT(breaks_at, 100);
            ScriptedStream script;
            for (char byte : command.reply) script.arrive(std::string(1, byte));
            BreakingStream port(script, breaks_at, StreamFailure::Kind::closed,
                                BreakingStream::Lasting::for_good);
            SerialCat cat(port, command.dialect, 0x94);
            // The frequency matches the echo in the first row and is ignored by the push-to-talk
            // commands.
            auto got = outcome(cat, command.op, 14'074'000);
            // The break point has moved past the end of the command, so every earlier one has been
            // checked.
            if (got == "ok") break;
            EXPECT_EQ(got, command.failure) << int(command.dialect) << " at " << breaks_at;
        }
    }
}

}  // namespace
}  // namespace wyr::wire::serial_cat_tests
