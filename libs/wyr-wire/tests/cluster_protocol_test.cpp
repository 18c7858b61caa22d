/*
 * Feeds hand-made bytes and lines to the parts of the cluster link and compares what comes out.
 * Received data passes through telnet_filter, which strips Telnet commands and produces the
 * replies to them, then ClusterLineReader, which joins text into lines, then parse_spot_line,
 * which turns a line into a spot. build_spot_command goes the other way. The filter and the reader
 * carry unfinished input from call to call, in a pending string or in the reader itself, so their
 * tests cut the input at awkward places.
 */
#include "wyr/wire/cluster_protocol.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wyr::wire::cluster_protocol_tests {
namespace {

// Appends one char at a time, so a 0 stays in the string, where a C string literal would end, and
// values above 127 become single bytes.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) out += static_cast<char>(v);
    return out;
}

// text and replies are the totals expected over all calls, however the received bytes are cut.
struct FilterCase {
    const char* name;
    std::string received;
    std::string text;
    std::string replies;
};

const std::vector<FilterCase>& filter_cases() {
    // DO is refused with WONT and WILL with DONT for the same option: 255 253 1 gives 255 252 1.
    // WONT and DONT get no reply, which keeps the two ends from answering each other without end.
    static const std::vector<FilterCase> cases = {
        {"plain text", "login: ", "login: ", ""},
        {"DO is refused", bytes({255, 253, 1}) + "x", "x", bytes({255, 252, 1})},
        {"WILL is declined", bytes({255, 251, 3}), "", bytes({255, 254, 3})},
        {"WONT and DONT need no answer", bytes({255, 252, 1, 255, 254, 3}) + "y", "y", ""},
        {"IAC IAC is one 255", "a" + bytes({255, 255}) + "b", "a" + bytes({255}) + "b", ""},
        {"subnegotiation dropped", "a" + bytes({255, 250, 24, 1, 255, 240}) + "b", "ab", ""},
        {"other commands dropped", bytes({255, 241, 255, 249}) + "c", "c", ""},
        {"CR NUL is CR", "1320Z\r" + bytes({0}) + "\n", "1320Z\r\n", ""},
        {"a server's opening",
         bytes({255, 251, 37, 255, 251, 38, 255, 253, 24, 255, 253, 32, 255, 253, 35, 255, 253, 39, 255, 253, 36}),
         "",
         bytes({255, 254, 37, 255, 254, 38, 255, 252, 24, 255, 252, 32, 255, 252, 35, 255, 252, 39, 255, 252, 36})},
    };
    return cases;
}

// Plays a connection that delivers piece bytes at a time. pending must outlive the single call,
// since it carries a command cut in the middle. piece must be at least 1 or the loop would not
// advance; substr shortens the last piece by itself.
TelnetFiltered filter_in_pieces(std::string_view stream, std::size_t piece) {
    std::string pending;
    TelnetFiltered all;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        TelnetFiltered part = telnet_filter(pending, stream.substr(at, piece));
        all.text += part.text;
        all.replies += part.replies;
    }
    return all;
}

TEST(TelnetFilter, GivesTheSameTextAndRepliesWholeOrSplitAtEveryByte) {
    for (const FilterCase& c : filter_cases()) {
        for (std::size_t piece = 1; piece <= c.received.size(); ++piece) {
            const TelnetFiltered got = filter_in_pieces(c.received, piece);
            EXPECT_EQ(got.text, c.text) << c.name << " in pieces of " << piece;
            EXPECT_EQ(got.replies, c.replies) << c.name << " in pieces of " << piece;
        }
    }
}

TEST(TelnetFilter, KeepsAnOpenSubnegotiationSmallAndStillFindsItsEnd) {
    std::string pending;
    (void)telnet_filter(pending, bytes({255, 250, 24}));
    // 100,000 bytes without an end mark: pending must stay within its limit instead of growing
    // with them.
    for (int i = 0; i < 100; ++i) (void)telnet_filter(pending, std::string(1000, 'q'));
    EXPECT_LE(pending.size(), kTelnetSubnegotiationKept + 1);
    (void)telnet_filter(pending, "qq" + bytes({255}));
    // The end mark 255 240 is itself split over two calls, so the 255 must survive the trimming of
    // pending. What follows it is text again.
    const TelnetFiltered after = telnet_filter(pending, bytes({240}) + "DX");
    EXPECT_EQ(after.text, "DX");
    EXPECT_TRUE(pending.empty());
}

TEST(ClusterLineReader, GivesSplitLinesOnceAndDropsAnEndlessLineToItsLineFeed) {
    ClusterLineReader reader;
    std::vector<std::string> lines;
    const auto keep = [&](std::string_view line) { lines.emplace_back(line); };
    reader.feed("DX de A: 14074.0 K1A", keep);
    reader.feed("BC 1320Z\r\nnext", keep);
    EXPECT_EQ(lines, std::vector<std::string>{"DX de A: 14074.0 K1ABC 1320Z\r\n"});
    // These 20,000 bytes join the "next" still waiting in the reader. The line is given up as too
    // long, and the rest of it, up to the line feed after "tail", must not appear as a line of its
    // own.
    for (int i = 0; i < 20; ++i) reader.feed(std::string(1000, 'x'), keep);
    reader.feed("tail\nafter\n", keep);
    EXPECT_EQ(lines, (std::vector<std::string>{"DX de A: 14074.0 K1ABC 1320Z\r\n", "after\n"}));
}

TEST(ParseSpotLine, ReadsTheNodesLinesAsTheyCome) {
    struct Case {
        std::string line;
        bool spot;
        std::string spotter, dx_call, comment, time_utc;
        double freq_khz;
    };
    // The first group of four digits and Z ends the comment: "FT8 0123Z 2359Z" gives the comment
    // "FT8" and the time 0123. Without such a time there is no spot. The call keeps its case, and
    // an exponent is read as a number, but inf is not.
    const std::vector<Case> cases = {
        {"DX de G4ABC-#:    14074.0  K1ABC   FT8 -12 dB 1320Z JO01\r\n", true, "G4ABC-#", "K1ABC", "FT8 -12 dB", "1320",
         14074.0},
        {"DX de X: 14074.0 K1ABC 1234Z", true, "X", "K1ABC", "", "1234", 14074.0},
        {"DX de X: 7074 k1abc FT8 0123Z 2359Z", true, "X", "k1abc", "FT8", "0123", 7074},
        {"DX de : 1e4 K1ABC 0000Z", true, "", "K1ABC", "", "0000", 10000},
        {"dx de X: 14074.0 K1ABC 1234Z", false},
        {"DX de X: 14074.0 K1ABC FT8", false},
        {"DX de X: fourteen K1ABC 1234Z", false},
        {"DX de X: inf K1ABC 1234Z", false},
        {"DX de X 14074.0 K1ABC 1234Z", false},
        {"DX de X: 14074.0 K1ABC", false},
        {"DX de X: 14074.0 K1ABC 12345Z", false},
    };
    for (const Case& c : cases) {
        const auto spot = parse_spot_line(c.line, "node.test:7300");
        ASSERT_EQ(spot.has_value(), c.spot) << c.line;
        if (!spot) continue;
        EXPECT_EQ(spot->spotter, c.spotter) << c.line;
        EXPECT_EQ(spot->dx_call, c.dx_call) << c.line;
        EXPECT_EQ(spot->comment, c.comment) << c.line;
        EXPECT_EQ(spot->time_utc, c.time_utc) << c.line;
        EXPECT_DOUBLE_EQ(spot->freq_khz, c.freq_khz) << c.line;
        EXPECT_EQ(spot->source, "node.test:7300");
    }
}

TEST(BuildSpotCommand, ChecksTheCallFirstThenTheFrequencyAndCleansTheComment) {
    struct Case {
        double khz;
        std::string call, comment, line_or_error;
    };
    const std::string bad_call = "That does not look like a callsign.";
    const std::string bad_freq = "Enter the frequency in kHz, for example 14074.0";
    // Both limits, 1800 and 450000 kHz, are allowed. Control characters are removed from the
    // comment, so a line break in it cannot start a second command at the node; 40 letters are cut
    // to 30. The case with 1799.9 and "ABC" has two errors and must report the call.
    const std::vector<Case> cases = {
        {14074, "k1abc/p", "FT8  up 2", "DX 14074.0 K1ABC/P FT8  up 2\r\n"},
        {7074, " K1ABC ", " \t\x01 ", "DX 7074.0 K1ABC\r\n"},
        {7074, "K1ABC", std::string(40, 'c'), "DX 7074.0 K1ABC " + std::string(30, 'c') + "\r\n"},
        {7074, "K1ABC", "up\r\nDX 1 X\xc2\x85", "DX 7074.0 K1ABC upDX 1 X\r\n"},
        {1800, "K1ABC", "", "DX 1800.0 K1ABC\r\n"},
        {450000, "K1ABC", "", "DX 450000.0 K1ABC\r\n"},
        {14074, "ABC", "", bad_call},
        {14074, "K1", "", bad_call},
        {14074, "K1ABCDEFGHIJKLM", "", bad_call},
        {14074, "K1ABC\r\nX", "", bad_call},
        {1799.9, "ABC", "", bad_call},
        {1799.9, "K1ABC", "", bad_freq},
        {450000.1, "K1ABC", "", bad_freq},
        {std::nan(""), "K1ABC", "", bad_freq},
    };
    for (const Case& c : cases) {
        const Result<std::string> line = build_spot_command(c.khz, c.call, c.comment);
        EXPECT_EQ(line.ok() ? line.value() : line.error().text, c.line_or_error) << c.call << " " << c.khz;
    }
}

}  // namespace
}  // namespace wyr::wire::cluster_protocol_tests
