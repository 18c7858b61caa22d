/*
 * Tests StreamReader against a ScriptedStream whose arrivals and failures are laid out by each
 * test. They cover replies split across reads, a silent peer, a closed link, an overlong reply,
 * and the dropping of stale bytes before a new answer.
 */
#include "wyr/wire/byte_stream.hpp"

#include <gtest/gtest.h>

#include "scripted_stream.hpp"

namespace wyr::wire::byte_stream_tests {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedStream;

// Puts either outcome into one string, so a failed read shows its reason in the comparison instead
// of throwing.
std::string text_of(const std::variant<std::string, StreamFailure>& got) {
    if (auto* failure = std::get_if<StreamFailure>(&got)) return "failure: " + failure->text;
    return std::get<std::string>(got);
}

TEST(StreamReader, RepliesAreCutAtTheirTerminatorWhereverTheReadsSplitThem) {
    ScriptedStream stream;
    // The pieces break inside the number, the text and the two-byte terminator.
    stream.arrive("1420");
    stream.arrive("0000\nUS");
    stream.arrive("B\r");
    stream.arrive("\n2400\n");
    StreamReader reader(stream);
    EXPECT_EQ(text_of(reader.read_until("\n", 1s)), "14200000");
    EXPECT_EQ(text_of(reader.read_until("\r\n", 1s)), "USB");
    // What came with the last read waits for the next.
    EXPECT_EQ(reader.buffered(), 5u);
    EXPECT_EQ(text_of(reader.read_exact(4, 1s)), "2400");
    EXPECT_EQ(text_of(reader.read_until("\n", 1s)), "");
}

TEST(StreamReader, ASilentClosedOrEndlessPeerGivesAFailure) {
    ScriptedStream silent;
    EXPECT_EQ(std::get<StreamFailure>(StreamReader(silent).read_until("\n", 10ms)).kind,
              StreamFailure::Kind::timeout);

    ScriptedStream closed;
    closed.arrive("RPRT");
    closed.fail(StreamFailure::Kind::closed, "the connection was closed");
    EXPECT_EQ(text_of(StreamReader(closed).read_until("\n", 1s)), "failure: the connection was closed");

    ScriptedStream endless;
    for (int i = 0; i < 10; ++i) endless.arrive(std::string(4, 'x'));
    // Up to 40 bytes are on offer against a limit of 16, and the buffer must be empty after the
    // failure.
    StreamReader reader(endless, 16);
    EXPECT_EQ(text_of(reader.read_until("\n", 1s)), "failure: the reply is too long");
    EXPECT_EQ(reader.buffered(), 0u);
}

TEST(StreamReader, DrainDropsALateReplySoTheNextReadIsTheNextAnswer) {
    ScriptedStream stream;
    stream.arrive("late\n");
    StreamReader reader(stream);
    EXPECT_EQ(text_of(reader.read_exact(2, 1s)), "la");
    stream.arrive("later still\n");
    // Both the rest already buffered, te and its newline, and the line still in the stream must
    // go.
    reader.drain(5ms);
    stream.arrive("RPRT 0\n");
    EXPECT_EQ(text_of(reader.read_until("\n", 1s)), "RPRT 0");
}

}  // namespace
}  // namespace wyr::wire::byte_stream_tests
