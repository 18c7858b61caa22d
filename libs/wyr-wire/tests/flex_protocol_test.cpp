/*
 * Runs text lines from a FlexRadio through the state that remembers them, and checks the helpers
 * that format commands, frequencies and diagnostics. FlexLineReader cuts a byte stream into lines,
 * and FlexRadioState::take_line sorts each line by its first letter into version, handle, reply or
 * status. Replies are kept just for numbers announced with expect_reply, while status lines update
 * slices and the interlock and also enter a bounded list of recent messages. Most tests build a
 * state from a few lines and read it back.
 */
#include "wyr/wire/flex_protocol.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "scripted_stream.hpp"

namespace wyr::wire::flex_protocol_tests {
namespace {

using namespace std::chrono_literals;

// The order of the lines matters, since a later status line changes what earlier ones have set.
FlexRadioState state_after(const std::vector<std::string>& lines) {
    FlexRadioState state;
    for (const auto& line : lines) state.take_line(line);
    return state;
}

TEST(FlexRadioState, VersionAndHandleLines) {
    // The letter in front is cut off the version and the handle. The M line must leave both as
    // they are.
    auto state = state_after({"V1.4.0.0", "H2A5F00C1", "M10000001|Client connected"});
    EXPECT_EQ(state.version(), "1.4.0.0");
    EXPECT_EQ(state.handle(), "2A5F00C1");
}

TEST(FlexRadioState, RepliesAreMatchedToTheCommandsThatWaitForThem) {
    struct Case {
        const char* line;
        std::optional<std::string> error;  // of command "xmit 1"; nothing: success
        std::string message;
    };
    // A reply is R, the number, a code and a message, split at the first two bars, so "with |
    // bars" stays whole. The code is hexadecimal and 0 means success. A refusal shows the message
    // if there is one, else the code padded to eight digits: 1F becomes 0000001F.
    const Case cases[] = {
        {"R3|0|", std::nullopt, ""},
        {"R3|0|slice 0 tuned", std::nullopt, "slice 0 tuned"},
        {"R3| 0 |with | bars", std::nullopt, "with | bars"},
        {"R+3|0|", std::nullopt, ""},
        {"R3|50000015|Invalid slice", "the FlexRadio refused 'xmit 1': Invalid slice", ""},
        {"R3|1F|", "the FlexRadio refused 'xmit 1' (code 0000001F)", ""},
        {"R3|e2", "the FlexRadio refused 'xmit 1' (code 000000E2)", ""},
        // A code that is not hexadecimal is not a success.
        {"R3|zz|done", "the FlexRadio sent an unreadable reply to 'xmit 1'", ""},
        {"R3||done", "the FlexRadio sent an unreadable reply to 'xmit 1'", ""},
        {"R3", "the FlexRadio sent an unreadable reply to 'xmit 1'", ""},
    };
    for (const auto& c : cases) {
        FlexRadioState state;
        // Must come before take_line, because a reply to a number that is not expected is dropped.
        state.expect_reply(3);
        state.take_line(c.line);
        auto reply = state.take_reply(3);
        ASSERT_TRUE(reply) << c.line;
        EXPECT_EQ(flex_reply_error("xmit 1", *reply), c.error) << c.line;
        if (!c.error) {
            EXPECT_EQ(reply->message, c.message) << c.line;
        }
        EXPECT_FALSE(state.take_reply(3)) << "a reply is taken once";
    }
}

TEST(FlexRadioState, RepliesNobodyWaitsForAreDropped) {
    FlexRadioState state;
    state.expect_reply(4);
    state.take_line("Rx|0|");  // not a number
    state.take_line("R5|0|");  // nobody asked
    EXPECT_FALSE(state.take_reply(5));
    // A command that gave up does not take a later reply for its number.
    state.forget_reply(4);
    state.take_line("R4|0|late");
    // Waiting again does not bring back the reply that came while nobody waited. The empty
    // take_reply below leaves the wait in place, so the two replies after it are still accepted.
    state.expect_reply(4);
    EXPECT_FALSE(state.take_reply(4));
    // A second reply to one number replaces the first.
    state.take_line("R4|1|first");
    state.take_line("R4|0|second");
    EXPECT_EQ(state.take_reply(4)->message, "second");
}

TEST(FlexRadioState, SliceStatusLines) {
    struct Case {
        std::vector<std::string> lines;
        std::string slices;  // number:freq:mode:tx for each slice, ascending
    };
    // Puts all slices into one string, so that a missing or an extra slice fails the comparison as
    // well as a wrong field.
    const auto describe = [](const FlexRadioState& state) {
        std::string text;
        for (const auto& [number, slice] : state.slices()) {
            text += std::to_string(number) + ":" + std::to_string(slice.freq_hz) + ":" + slice.mode + ":" +
                    (slice.tx ? "1" : "0") + " ";
        }
        return text;
    };
    // Frequencies arrive in MHz and are kept in Hz: 7.0745 becomes 7074500. An unreadable one
    // leaves the earlier value, a negative one reads as 0, and 1e30 is held at the largest 64-bit
    // number. tx counts just when it is exactly "1", so "01" is off. in_use=0 removes the slice,
    // and numbers such as 300, "x" or an empty one create none.
    const Case cases[] = {
        {{"S1|slice 0 RF_frequency=14.074000 mode=DIGU tx=1"}, "0:14074000:DATA-U:1 "},
        {{"S1|slice 0 RF_frequency=7.0745", "S1|slice 0 mode=usb"}, "0:7074500:USB:0 "},
        {{"S1|slice 0 RF_frequency=7.0745", "S1|slice 0 RF_frequency=abc"}, "0:7074500::0 "},
        {{"S1|slice 1 mode=digl tx=01"}, "1:0:DATA-L:0 "},
        {{"S1|slice 0 RF_frequency=-3", "S1|slice 2 RF_frequency=nan"}, "0:0::0 2:0::0 "},
        {{"S1|slice 0 RF_frequency=1e30"}, "0:18446744073709551615::0 "},
        {{"S1|slice 0 mode=USB", "S1|slice 0 in_use=0"}, ""},
        {{"S1|slice +3 mode=AM freq=1 x"}, "3:0:AM:0 "},
        {{"S1|slice 300 mode=USB", "S1|slice x mode=USB", "S1|slice  mode=USB", "Sslice 0 mode=USB"}, ""},
        {{"S1|  slice 0 mode=USB  ", "S1|display pan 0x40000000 center=14.1"}, "0:0:USB:0 "},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(state_after(c.lines)), c.slices) << c.lines.front();
}

TEST(FlexRadioState, TheInterlockSaysWhetherTheRadioTransmits) {
    const std::pair<const char*, bool> cases[] = {{"S1|interlock state=TRANSMITTING", true},
                                                  {"S1|interlock state=transmitting reason=", true},
                                                  {"S1|interlock state=PTT_REQUESTED", false},
                                                  {"S1|interlock tx_client_handle=0x1", false}};
    for (const auto& [line, transmitting] : cases) {
        EXPECT_EQ(state_after({line}).transmitting(), transmitting) << line;
    }
    // An interlock line without a state key must not erase the state known so far.
    EXPECT_EQ(state_after({"S1|interlock state=READY", "S1|interlock source=SW"}).interlock_state(), "READY");
}

TEST(FlexRadioState, RecentMessagesKeepTheLast80CutTo300Characters) {
    FlexRadioState state;
    // 81 messages, numbered 0 to 80, are one more than the list holds, so slice 0 falls out. The
    // display line after them is not kept, or slice 1 would have gone too.
    for (int i = 0; i < 81; ++i) state.take_line("S1|slice " + std::to_string(i) + " mode=USB");
    state.take_line("S1|display pan 0x40000000");
    ASSERT_EQ(state.recent_messages().size(), 80u);
    EXPECT_EQ(state.recent_messages().front(), "slice 1 mode=USB");
    EXPECT_EQ(state.recent_messages().back(), "slice 80 mode=USB");

    // Ignored slice lines are kept too; the cut counts characters, not bytes.
    state.take_line("S1|slice 300 mode=USB");
    state.take_line("S1|interlock " + std::string(500, 'x'));
    EXPECT_EQ(state.recent_messages()[78], "slice 300 mode=USB");
    EXPECT_EQ(state.recent_messages()[79].size(), 300u);
    FlexRadioState accents;
    std::string umlauts;
    for (int i = 0; i < 400; ++i) umlauts += "\xC3\xA4";
    // "slice 9 note=" takes 13 of the 300 characters, which leaves 287 two-byte letters: 13 + 574
    // = 587 bytes. A cut by bytes could split a letter and leave invalid UTF-8.
    accents.take_line("S1|slice 9 note=" + umlauts);
    EXPECT_EQ(accents.recent_messages().back().size(),
              (std::string("slice 9 note=").size() + (300 - 13) * 2));
}

TEST(FlexProtocol, KeyValuesModeNamesAndNumbers) {
    // The first equals sign ends the key, so filter gets "a=b". A word without one is skipped, a
    // repeated key takes its last value, and an empty value is kept.
    auto keys = parse_key_values("  RF_frequency=14.074 filter=a=b tx=1 loose tx=0\tmode=");
    EXPECT_EQ(keys, (std::map<std::string, std::string>{
                        {"RF_frequency", "14.074"}, {"filter", "a=b"}, {"tx", "0"}, {"mode", ""}}));
    EXPECT_EQ(flex_mode_name("digu"), "DATA-U");
    EXPECT_EQ(flex_mode_name("DIGL"), "DATA-L");
    EXPECT_EQ(flex_mode_name("fdv"), "FDV");
    EXPECT_EQ(flex_command_line(1, "sub slice all"), "C1|sub slice all\n");
    EXPECT_EQ(flex_mhz(14'074'000), "14.074000");
    EXPECT_EQ(flex_mhz(7'074'001), "7.074001");
    EXPECT_EQ(flex_mhz(0), "0.000000");
    // The largest 64-bit value must come out digit for digit. A double holds about 16 digits and
    // would round this one.
    EXPECT_EQ(flex_mhz(18'446'744'073'709'551'615u), "18446744073709.551615");
    EXPECT_EQ(flex_slice_letter(0), 'A');
    EXPECT_EQ(flex_slice_letter(7), 'H');
    EXPECT_EQ(flex_slice_letter(24), 'Y');
    // Numbers past the end of the alphabet share the letter Z, so a letter alone does not identify
    // a slice.
    EXPECT_EQ(flex_slice_letter(200), 'Z');
}

TEST(FlexProtocol, Diagnostics) {
    EXPECT_EQ(flex_diagnostics(FlexRadioState{}, 2, false),
              "watching slice 2 (C); interlock=; slices known: none");
    auto state = state_after({"S1|slice 0 RF_frequency=14.074000 mode=DIGU tx=1", "S1|interlock state=READY",
                              "S1|slice 30 RF_frequency=7.1 mode=LSB"});
    EXPECT_EQ(flex_diagnostics(state, 0, false),
              "watching slice 0 (A); interlock=READY; slices known: [0 A 14.074000 MHz DATA-U tx=1 in_use=1]"
              " [30 Z 7.100000 MHz LSB tx=0 in_use=1]");
    // The long form is the short form with the raw messages added; cutting off the length of the
    // short one leaves just the addition to compare.
    EXPECT_EQ(flex_diagnostics(state, 0, true).substr(flex_diagnostics(state, 0, false).size()),
              "\nRecent raw slice / interlock messages from the radio (oldest first):"
              "\n    slice 0 RF_frequency=14.074000 mode=DIGU tx=1"
              "\n    interlock state=READY"
              "\n    slice 30 RF_frequency=7.1 mode=LSB");
}

TEST(FlexLineReader, LinesWithoutTheirBreaksAndTheLinesThatEndTheConnection) {
    testing::ScriptedStream stream;
    // The first line is split over two arrivals, so the reader has to keep "V1.4" until the rest
    // comes. An empty line is still delivered as a line, and several carriage returns before the
    // line feed are all removed.
    stream.arrive("V1.4");
    stream.arrive(".0.0\r\nH1\n\n");
    stream.arrive("S1|slice 0 mode=\xC3\xA4\r\r\n");
    stream.arrive("R1|0|\xFF\n");
    FlexLineReader reader(stream);
    // Marks failures with a prefix, so that lines and failures can be checked through the same
    // string.
    const auto line = [&] {
        auto got = reader.next_line(1s);
        if (auto* failure = std::get_if<StreamFailure>(&got)) return "failure: " + failure->text;
        return std::get<std::string>(got);
    };
    EXPECT_EQ(line(), "V1.4.0.0");
    EXPECT_EQ(line(), "H1");
    EXPECT_EQ(line(), "");
    EXPECT_EQ(line(), "S1|slice 0 mode=\xC3\xA4");
    EXPECT_EQ(line(), "failure: the radio sent a line that is not UTF-8");

    testing::ScriptedStream endless;
    // 81,920 bytes without a line feed. The reader has to give up with an error instead of
    // buffering for as long as the radio sends.
    for (int i = 0; i < 20; ++i) endless.arrive(std::string(4096, 'S'));
    FlexLineReader long_lines(endless);
    auto got = long_lines.next_line(1s);
    ASSERT_TRUE(std::holds_alternative<StreamFailure>(got));
    EXPECT_EQ(std::get<StreamFailure>(got).kind, StreamFailure::Kind::error);
}

}  // namespace
}  // namespace wyr::wire::flex_protocol_tests
