// The ticket service's failures, the new ticket's number, and the support texts and names.
#include <gtest/gtest.h>

#include <string>

#include "wyr/remote/support_text.hpp"
#include "wyr/remote/ticket.hpp"
#include "wyr/remote/wire.hpp"

namespace wyr::remote {
namespace {

using nlohmann::json;

// A string under "error" in a JSON object becomes the message; any other body, such as
// {"error":17}, ["error"] or plain text, falls back to "the server answered N". Status 404 splits
// on the same point: with an error string it is a refusal of this ticket, without one the service
// itself counts as missing and offline is true. Among the 5xx rows, 507 alone is not offline, with
// or without a message.
TEST(TicketRefusal, FollowsTheStatusTable) {
    const std::string missing(kTicketServiceMissing);
    struct Case {
        unsigned status;
        std::string body;
        TicketError expected;
    };
    const Case cases[] = {
        {404, "<!doctype html><title>Not here</title>", {missing, true}},
        {404, R"({"error":"No such ticket."})", {"No such ticket.", false}},
        {503, "", {"the server answered 503", true}},
        {507, R"({"detail":"full"})", {"the server answered 507", false}},
        {507, R"({"error":"Too many files on this ticket."})", {"Too many files on this ticket.", false}},
        {500, R"({"error":"database down"})", {"database down", true}},
        {403, R"({"error":17})", {"the server answered 403", false}},
        {401, "not json at all", {"the server answered 401", false}},
        {400, R"(["error"])", {"the server answered 400", false}},
        {599, "{}", {"the server answered 599", true}},
    };
    for (const Case& c : cases) EXPECT_EQ(ticket_refusal(c.status, c.body), c.expected) << c.status << " " << c.body;
}

TEST(TicketRefusal, ErrorObjectHasMessageThenOffline) {
    EXPECT_EQ(support_error_json({std::string(kPairFirst), false}).dump(),
              R"({"message":"Pair a phone first so we know who you are.","offline":false})");
    const json offline = support_error_json(unreachable("Connection refused"));
    EXPECT_EQ(offline["offline"], true);
    // Just the opening of the text is pinned, so the wording after the parenthesis may change
    // without breaking this test.
    EXPECT_TRUE(offline["message"].get<std::string>().starts_with("can't reach the server ("));
}

// 18446744073709551615 is 2^64 - 1, the largest id that fits; one more no longer fits an integer
// and is refused instead of rounded. 17.0 and 1e2 are whole in value but written as floating-point
// numbers, so they give no id either.
TEST(TicketId, OnlyANonNegativeWholeNumberWithin64Bits) {
    struct Case {
        const char* answer;
        std::optional<std::uint64_t> id;
    };
    const Case cases[] = {
        {R"({"id":42})", 42},
        {R"({"id":0})", 0},
        {R"({"id":18446744073709551615,"status":"submitted"})", 18446744073709551615ULL},
        {R"({"id":18446744073709551616})", std::nullopt},
        {R"({"id":"42"})", std::nullopt},
        {R"({"id":-1})", std::nullopt},
        {R"({"id":17.0})", std::nullopt},
        {R"({"id":1e2})", std::nullopt},
        {R"({"id":null})", std::nullopt},
        {R"({"ticket":{"id":3}})", std::nullopt},
        {R"([42])", std::nullopt},
        {R"(42)", std::nullopt},
    };
    // Each answer is valid JSON, as json::parse would throw otherwise; the rows test the type and
    // place of the id, not the parsing.
    for (const Case& c : cases) EXPECT_EQ(read_ticket_id(json::parse(c.answer)), c.id) << c.answer;
}

// Each line costs its bytes plus one for its line feed: "bb" fits a budget of 3 but not of 2. A CR
// goes only when a line feed follows it, so the last "b\r" keeps its own. A closing line feed adds
// no empty line, while an empty line in the middle stays.
TEST(TailText, KeepsTheNewestLinesWithinBothBudgets) {
    struct Case {
        std::string text;
        std::size_t lines;
        std::size_t bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"a\r\nbb\n", 10, 100, "a\nbb"},
        {"a\r\nbb\n", 10, 3, "bb"},
        {"a\r\nbb\n", 10, 2, ""},
        {"a\r\nbb\n", 1, 100, "bb"},
        {"", 10, 100, ""},
        {"\n", 10, 100, ""},
        {"x\n\ny", 10, 100, "x\n\ny"},
        {"one\ntwo\nthree", 2, 100, "two\nthree"},
        {"a\r\nb\r", 10, 100, "a\nb\r"},
        // A line that breaks the budget ends the walk; the shorter line before it stays out.
        {"a\nlong line\nb", 10, 4, "b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tail_text(c.text, c.lines, c.bytes), c.expected) << c.text << " " << c.lines << " " << c.bytes;
}

TEST(TailText, ThreeThousandLinesKeepTheLast1500) {
    std::string log;
    for (int i = 0; i < 3000; ++i) log += "line " + std::to_string(i) + "\n";
    // The line budget decides here: the 1500 kept lines take 10 bytes each, about 15,000 in all,
    // far below the byte budget. The first one kept is 3000 - 1500 = 1500.
    const std::string kept = tail_text(log, 1500, 1'048'576);
    EXPECT_TRUE(kept.starts_with("line 1500\n"));
    EXPECT_TRUE(kept.ends_with("\nline 2999"));
}

TEST(UploadTextTail, CutsAboveTheLimitOnACharacterBoundary) {
    const std::string exact(kUploadTextMaxBytes, 'a');
    EXPECT_EQ(upload_text_tail(exact), exact);

    // One byte over the limit drops the "b" and puts the notice on top. The notice and its line
    // feed are not counted in the limit, as the whole of the allowed text still follows them.
    const std::string over = "b" + exact;
    EXPECT_EQ(upload_text_tail(over), std::string(kOlderLinesCut) + "\n" + exact);

    // "é" is two bytes; the cut position falls on its second byte, so the tail starts after it.
    const std::string accent = "\xc3\xa9";
    // The text is 2 + 2 + (limit - 1) = limit + 3 bytes, so the cut lands at index 3, inside the
    // accent at indexes 2 and 3. Moving on to index 4 leaves limit - 1 bytes.
    const std::string split = "xx" + accent + std::string(kUploadTextMaxBytes - 1, 'c');
    const std::string cut = upload_text_tail(split);
    EXPECT_EQ(cut, std::string(kOlderLinesCut) + "\n" + std::string(kUploadTextMaxBytes - 1, 'c'));
    EXPECT_LT(cut.size() - kOlderLinesCut.size() - 1, kUploadTextMaxBytes);
}

// Characters outside the plain set are dropped, not replaced, and dots survive: "../../x.png"
// loses just its slashes. The result can therefore be ".." or empty.
TEST(CleanFileName, KeepsOnlyPlainCharactersUpToSixty) {
    const std::string hundred(100, 'q');
    struct Case {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {"my shot (1).png", "myshot1.png"},
        {"../../x.png", "....x.png"},
        {"crash log?.txt", "crashlog.txt"},
        {hundred, hundred.substr(0, 60)},
        {"..", ".."},
        {"\xc3\xa9t\xc3\xa9 \xe2\x80\x94", "t"},
        {"C:\\Users\\me\\a_b-c.TXT", "CUsersmea_b-c.TXT"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(clean_file_name(c.name), c.expected) << c.name;
}

TEST(AttachmentBase64, OnlyTheCanonicalFormReads) {
    // The length is given because the literal starts with a zero byte, at which a plain C string
    // would end.
    const std::string bytes("\x00\xff\x10pic", 6);
    const std::string text = base64_encode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    EXPECT_EQ(text, "AP8QcGlj");
    EXPECT_EQ(base64_encode({}), "");
    struct Case {
        const char* text;
        bool reads;
    };
    // "QQ==" and "QR==" both carry the byte 0x41, but R leaves a non-zero bit among the four spare
    // ones, so it is refused. "QUJ=" fails in the same way on its two spare bits.
    const Case cases[] = {
        {"", true},       {"AP8QcGlj", true}, {"QQ==", true},  {"QUI=", true},
        {"QQ", false},    {"QR==", false},    {"QUJ=", false}, {"QQ=", false},
        {"Q Q==", false}, {"QQ==\n", false},  {"=QQ=", false}, {"data:image/png;base64,QQ==", false},
    };
    for (const Case& c : cases) EXPECT_EQ(base64_decode(c.text).has_value(), c.reads) << c.text;
}

}  // namespace
}  // namespace wyr::remote
