/*
 * Checks the conversion between message texts and 77-bit payloads in both directions, the coders
 * of single fields, and the tests that judge whether a decoded payload or text is believable.
 * pack77 chooses a message type and returns a payload or a PackError; unpack77 turns a payload
 * into text with the help of a CallHashes table, which it also fills with the calls it reads. What
 * a hashed call reads as therefore depends on what the same table saw before, so tests either
 * start with a fresh table or teach it calls in a set order. Payloads that the packer does not
 * produce are assembled field by field with payload_of. Most tests are tables of inputs and
 * expected results.
 */
#include "qv/message.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "message_test_support.hpp"
#include "test_data.hpp"

namespace qv {
namespace {

using testing::bits_of;
using testing::message_type;
using testing::payload_from_bits;
using testing::payload_of;
using testing::subtype;

// A new table for each payload keeps the result independent of earlier cases, so a call sent only
// as a hash reads "<...>". An invalid payload gives "(none)", which stays distinct from the empty
// string that blank free text reads as.
std::string unpack_fresh(const Payload77& p) {
    CallHashes hashes;
    return unpack77(p, hashes).value_or("(none)");
}

// A refusal comes back as a text that no bit string can equal, so a comparison with expected bits
// fails and prints the reason.
std::string pack_bits(const std::string& text) {
    const auto packed = pack77(text);
    return packed ? bits_of(*packed) : "refused: " + packed.error().text();
}

// ---------------------------------------------------------------------------
// Reference vectors of the published format.

TEST(MessageVectors, PackAndUnpackEveryReferenceMessage) {
    const auto data = testing::load_json("ft8_ft4_vectors.json");
    // The group captures the call without its brackets. That matters further down, because
    // CallHashes::remember ignores a bracketed call.
    const std::regex hashed_call("<([^<>]+)>");
    int checked = 0;
    for (const auto& v : data["vectors"]) {
        const std::string message = v["message"];
        const std::string shown = v["unpacked"];
        const Payload77 bits = payload_from_bits(v["ft8"]["bits77"]);
        SCOPED_TRACE(message);
        // Both modes carry the same 77 message bits, so checking the payload of one covers the
        // other.
        ASSERT_EQ(v["ft8"]["bits77"], v["ft4"]["bits77"]);

        if (v["type"] == "Telemetry") {
            // Telemetry is read but never sent by this program, and reads with its label.
            EXPECT_FALSE(pack77(message));
            EXPECT_EQ(unpack_fresh(bits), "TELEMETRY " + shown);
            continue;
        }
        // A truncated message goes out as the cut text the receiver shows.
        EXPECT_EQ(pack_bits(v["truncated"] ? shown : message), bits_of(bits));

        // Hashed calls read "<...>" until the call was heard in full.
        CallHashes hashes;
        EXPECT_EQ(unpack77(bits, hashes), std::regex_replace(shown, hashed_call, "<...>"));
        // Teaches the table the calls that the message holds only as hashes. The same payload must
        // then read with their names, which shows that the hash bits belong to those calls.
        for (std::sregex_iterator m(shown.begin(), shown.end(), hashed_call), end; m != end; ++m)
            hashes.remember((*m)[1].str());
        EXPECT_EQ(unpack77(bits, hashes), shown);
        ++checked;
    }
    // Telemetry vectors leave the loop before the count, and exactly one is expected. The check
    // also fails if the file loads with no vectors, where the loop alone would pass.
    EXPECT_EQ(checked + 1, static_cast<int>(data["vectors"].size()));
}

// ---------------------------------------------------------------------------
// Packing.

TEST(PackError, TextsShownToTheOperator) {
    using K = PackError::Kind;
    // The outer parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma inside them would split the macro's arguments.
    EXPECT_EQ((PackError{K::Empty, {}}).text(), "empty message");
    EXPECT_EQ((PackError{K::UnsupportedCall, "AB"}).text(),
              "unsupported callsign 'AB' (standard calls only in this build)");
    EXPECT_EQ((PackError{K::CannotEncode, "R+99"}).text(), "cannot encode field 'R+99'");
    EXPECT_EQ((PackError{K::Unsupported, "A B C D"}).text(), "unsupported message: A B C D");
}

// When no message type fits, the error reported is the one from the attempt at a standard message,
// which names the word at fault. Every text here that is not blank is longer than the 13
// characters of free text, otherwise it would be packed as that: "K1ABC W9XYZ +51" has 15.
TEST(Pack77, RefusalsCarryTheStandardMessageFailure) {
    using K = PackError::Kind;
    struct Case {
        const char* text;
        PackError error;
    };
    // Blank input includes the ideographic space U+3000. The word in an error is the upper-cased
    // one, so "cq abcde ka1abc" reports "ABCDE". A text without the shape of a standard message is
    // reported whole.
    const Case cases[] = {
        {"", {K::Empty, ""}},
        {" \t \u3000", {K::Empty, ""}},
        {"K1ABC W9XYZ +51", {K::CannotEncode, "+51"}},
        {"KA1ABC WA9XYZ -51", {K::CannotEncode, "-51"}},
        {"KA1ABC WA9XYZ R", {K::CannotEncode, "R"}},
        {"KA1ABC WA9XYZ RFN42", {K::CannotEncode, "RFN42"}},
        {"KA1ABC WA9XYZ R+", {K::CannotEncode, "R+"}},
        {"CQ ABCDE KA1ABC", {K::UnsupportedCall, "ABCDE"}},
        {"cq abcde ka1abc", {K::UnsupportedCall, "ABCDE"}},
        {"THIS IS A LONG TEXT", {K::Unsupported, "THIS IS A LONG TEXT"}},
        {"KA1ABCDEFGHIJ W9XYZ EN37", {K::UnsupportedCall, "KA1ABCDEFGHIJ"}},
        {"K1ABC RR73; W9XYZ <KH1/KH7Z> +33", {K::Unsupported, "K1ABC RR73; W9XYZ <KH1/KH7Z> +33"}},
    };
    for (const auto& c : cases) {
        const auto packed = pack77(c.text);
        // Must stop the test here, since the next line may read the error only if packing failed.
        ASSERT_FALSE(packed) << c.text;
        EXPECT_EQ(packed.error(), c.error) << c.text;
    }
}

TEST(Pack77, EquivalentSpellingsGiveTheSamePayload) {
    // Covers case, runs of blanks and tabs, an R apart from its report, and reports without a sign
    // or a leading zero: "5", "+5" and "+05" are all the same report.
    const std::pair<const char*, const char*> cases[] = {
        {"cq k1abc fn42", "CQ K1ABC FN42"},        {"  K1ABC\tW9XYZ   -10 ", "K1ABC W9XYZ -10"},
        {"K1ABC W9XYZ R -10", "K1ABC W9XYZ R-10"}, {"k1abc w9xyz r fn42", "K1ABC W9XYZ R FN42"},
        {"K1ABC W9XYZ +5", "K1ABC W9XYZ +05"},     {"K1ABC W9XYZ 5", "K1ABC W9XYZ +05"},
        {"CQ DX K1ABC FN42", "CQ DX K1ABC FN42"},
    };
    for (const auto& [a, b] : cases) EXPECT_EQ(pack_bits(a), pack_bits(b)) << a;
}

// Every report a receiver measures (-50..+50) is sendable in a standard message.
TEST(Pack77, StandardReportCodes) {
    // Reports from -30 up have the code 32435 + report, so +50 gives 32485. Lower ones follow
    // directly after that range with 32536 + report: -50 gives 32486 and -31 gives 32505. The
    // cases sit at the ends of both ranges, where a wrong limit would show.
    const std::pair<int, unsigned> cases[] = {
        {-30, 32405}, {0, 32435},   {49, 32484},  {50, 32485},
        {-31, 32505}, {-35, 32501}, {-36, 32500}, {-50, 32486},
    };
    for (const auto& [report, code] : cases) {
        // The sign is written separately because std::to_string gives no plus sign. The number
        // goes in without padding, while the text read back has at least two digits: 0 is sent as
        // "+0" and reads "+00".
        const std::string text =
            "KA1ABC WA9XYZ " + std::string(report < 0 ? "-" : "+") + std::to_string(std::abs(report));
        const auto packed = pack77(text);
        ASSERT_TRUE(packed) << text;
        // The third field starts at bit 59, after two calls of 28 bits, their two suffix flags and
        // the R flag. The expected code is placed at the front of an otherwise empty payload,
        // hence the substring from 0.
        EXPECT_EQ(bits_of(*packed).substr(59, 15), bits_of(payload_of({{code, 15}})).substr(0, 15)) << text;
        EXPECT_EQ(unpack_fresh(*packed), "KA1ABC WA9XYZ " + std::string(report < 0 ? "-" : "+") +
                                             (std::abs(report) < 10 ? "0" : "") +
                                             std::to_string(std::abs(report)));
    }
}

// One text with the type it must be packed as and the text a receiver shows for it. The two texts
// differ where packing loses or normalises something, such as brackets, signs or the exact report.
struct TypedCase {
    const char* text;
    unsigned i3;
    unsigned subtype;   // for i3 = 0
    const char* reads;  // text read back with a table that heard every call
};

TEST(Pack77, MessageTypeChosenForEachForm) {
    // The form of the last word decides how a compound call travels. With "-11" it goes as a hash
    // in a standard message (type 1); with "RR73" it fits type 4, which spells it out and hashes
    // the other call. One message has one suffix type, so /R beside /P becomes /P. DXpedition
    // reports go in steps of 2 from -30, so -29 reads back as -28. Field Day moves from subtype 3
    // to 4 above 16 transmitters.
    const TypedCase cases[] = {
        {"K1ABC/R W9XYZ/P EN37", 2, 0, "K1ABC/P W9XYZ/P EN37"},
        {"K1ABC/R W9XYZ EN37", 1, 0, "K1ABC/R W9XYZ EN37"},
        {"W9XYZ PJ4/K1ABC -11", 1, 0, "W9XYZ <PJ4/K1ABC> -11"},
        {"PJ4/K1ABC W9XYZ R FN42", 1, 0, "<PJ4/K1ABC> W9XYZ R FN42"},
        {"PJ4/K1ABC W9XYZ RR73", 4, 0, "PJ4/K1ABC <W9XYZ> RR73"},
        {"W9XYZ PJ4/K1ABC 73", 4, 0, "<W9XYZ> PJ4/K1ABC 73"},
        {"<W9XYZ> YW18FIFA RRR", 4, 0, "<W9XYZ> YW18FIFA RRR"},
        {"YW18FIFA <W9XYZ>", 4, 0, "YW18FIFA <W9XYZ>"},
        {"CQ <YW18FIFA>", 1, 0, "CQ <YW18FIFA>"},
        {"CQ YW18FIFA", 4, 0, "CQ YW18FIFA"},
        {"CQ 000 K1ABC FN42", 1, 0, "CQ 000 K1ABC FN42"},
        {"CQ ZZZZ K1ABC FN42", 1, 0, "CQ ZZZZ K1ABC FN42"},
        {"QRZ K1ABC", 1, 0, "QRZ K1ABC"},
        // Words without a digit are no calls, so these stay readable free text.
        {"HELLO WORLD", 0, 0, "HELLO WORLD"},
        {"GOOD LUCK 73", 0, 0, "GOOD LUCK 73"},
        {"TNX BOB -10", 0, 0, "TNX BOB -10"},
        {"  LEADING 1", 0, 0, "LEADING 1"},
        {"K1ABC RR73; W9XYZ <KH1/KH7Z> -29", 0, 1, "K1ABC RR73; W9XYZ <KH1/KH7Z> -28"},
        {"K1ABC RR73; W9XYZ KH1/KH7Z +32", 0, 1, "K1ABC RR73; W9XYZ <KH1/KH7Z> +32"},
        {"K1ABC RR73; <W9XYZ> KH1/KH7Z -30", 0, 1, "K1ABC RR73; <W9XYZ> <KH1/KH7Z> -30"},
        {"K1ABC W9XYZ 16F NB", 0, 3, "K1ABC W9XYZ 16F NB"},
        {"K1ABC W9XYZ R +9A AB", 0, 3, "K1ABC W9XYZ R 9A AB"},
        {"K1ABC W9XYZ R 17A AB", 0, 4, "K1ABC W9XYZ R 17A AB"},
        {"K1ABC W9XYZ 32D DX", 0, 4, "K1ABC W9XYZ 32D DX"},
        {"TU; K1ABC W9XYZ 529 X01", 3, 0, "TU; K1ABC W9XYZ 529 X01"},
        {"K1ABC <W9XYZ> R 599 7999", 3, 0, "K1ABC <W9XYZ> R 599 7999"},
        {"K1ABC W9XYZ 579 +13", 3, 0, "K1ABC W9XYZ 579 0013"},
        {"K1ABC W9XYZ 579 ZL", 3, 0, "K1ABC W9XYZ 579 ZL"},
        {"G4ABC/P PA9XYZ 522047 IO91AA", 5, 0, "<G4ABC/P> <PA9XYZ> 522047 IO91AA"},
        {"<G4ABC/P> <PA9XYZ> R 590001 RR99XX", 5, 0, "<G4ABC/P> <PA9XYZ> R 590001 RR99XX"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto packed = pack77(c.text);
        ASSERT_TRUE(packed) << packed.error().text();
        EXPECT_EQ(message_type(*packed), c.i3);
        // The subtype bits have this meaning only for i3 = 0; in other types they belong to other
        // fields.
        if (c.i3 == 0) {
            EXPECT_EQ(subtype(*packed), c.subtype);
        }
        // The calls must be remembered before unpacking, or those sent as hashes would read
        // "<...>" instead of the expected names.
        CallHashes hashes;
        for (const char* call : {"PJ4/K1ABC", "W9XYZ", "YW18FIFA", "KH1/KH7Z", "G4ABC/P", "PA9XYZ"})
            hashes.remember(call);
        EXPECT_EQ(unpack77(*packed, hashes), c.reads);
    }
}

TEST(Pack77, ContestFieldLimits) {
    // Most entries lie just outside a limit: 1 to 32 transmitters, classes A to F, serials 1 to
    // 7999 in the RTTY exchange and up to 2047 in the EU VHF one, locator letters up to X, and
    // DXpedition reports from -30. All are too long for free text, so a refusal by the contest
    // type cannot be hidden by that fallback.
    const char* refused[] = {
        "K1ABC W9XYZ 0A WI",
        "K1ABC W9XYZ 33A WI",
        "K1ABC W9XYZ +A WI",
        "K1ABC W9XYZ -5A WI",
        "K1ABC W9XYZ 5G WI",
        "K1ABC W9XYZ 5A XX",
        "K1ABC/P W9XYZ 5A WI",
        "CQ W9XYZ 5A WI",
        "K1ABC W9XYZ 579 X00",
        "K1ABC W9XYZ 579 0",
        "K1ABC W9XYZ 579 8000",
        "K1ABC W9XYZ 519 WI",
        "K1ABC W9XYZ 579X WI",
        "K1ABC W9XYZ 522048 IO91AA",
        "K1ABC W9XYZ 512047 IO91AA",
        "K1ABC W9XYZ 522047 IO91AY",
        "K1ABC RR73; W9XYZ <KH1/KH7Z> -31",
        "K1ABC RR73; W9XYZ <KH1/KH7Z> +",
    };
    for (const char* text : refused) {
        const auto packed = pack77(text);
        // The streamed text is evaluated only when the expectation fails, that is when `packed`
        // holds a payload, so dereferencing it there is valid.
        EXPECT_FALSE(packed) << text << " packed as " << unpack_fresh(*packed);
    }
}

// ---------------------------------------------------------------------------
// Field coders.

TEST(Pack28, CallFieldValues) {
    // The 28-bit call field is divided into ranges: tokens and CQ forms at the bottom, 22-bit
    // hashes from 2063592, and standard calls from 2063592 + 2^22 = 6257896 to the top.
    const std::uint32_t hashed = 2063592 + hash22(*call_number38("PJ4/K1ABC"));
    struct Case {
        const char* token;
        Call28 field;
    };
    // "CQ 000" to "CQ 999" take 3 + number. Letters after CQ count in base 27 with blank as 0,
    // from 1003: A gives 1004 and ZZZZ gives 1003 + 27^4 - 1 = 532443. K1ABC has a blank first
    // place, then K = 20, digit 1 and A, B, C = 1, 2, 3: ((20 * 10 + 1) * 27 + 1) * 27 + 2) * 27 +
    // 3 = 3957069. The two flags after the value say that there is a suffix and that it is /P
    // rather than /R.
    const Case cases[] = {
        {"DE", {0}},
        {" qrz ", {1}},
        {"CQ", {2}},
        {"CQ 000", {3}},
        {"CQ 999", {1002}},
        {"CQ A", {1004}},
        {"CQ ZZZZ", {532443}},
        {"<PJ4/K1ABC>", {hashed}},
        {"K1ABC", {6257896 + 3957069}},
        {"K1ABC/P", {6257896 + 3957069, true, true}},
        {"k1abc/r", {6257896 + 3957069, true, false}},
        {"ZZ9ZZZ", {(1u << 28) - 1}},
        {"3D2AG", {6257896 + ((((4 * 36 + 13) * 10 + 2) * 27 + 1) * 27 + 7) * 27}},
    };
    for (const auto& c : cases) {
        const auto packed = pack28(c.token);
        ASSERT_TRUE(packed) << c.token;
        EXPECT_EQ(*packed, c.field) << c.token;
    }
    // Near misses of each form: a CQ number needs three digits, CQ letters stop at four, only one
    // suffix is allowed, and brackets need a call that can be hashed. The error must name the
    // token that was refused.
    for (const char* token : {"", "AB", "K1ABCDE", "ABCDE", "K1ABC/X", "K1ABC/P/R", "CQ DXDXD", "CQ 12", "<>",
                              "<K1.ABC>", "1ABC", "KA1A1"}) {
        const auto packed = pack28(token);
        ASSERT_FALSE(packed) << token;
        EXPECT_EQ(packed.error(), (PackError{PackError::Kind::UnsupportedCall, token}));
    }
}

// The result is a bare field value with no room for a suffix flag, so /P and /R are refused along
// with the tokens. A compound call passes only in brackets, as its hash.
TEST(PackCall28, OnlyHashedAndPlainStandardCalls) {
    EXPECT_EQ(pack_call28("K1ABC"), 6257896u + 3957069u);
    EXPECT_EQ(pack_call28("<PJ4/K1ABC>"), 2063592u + hash22(*call_number38("PJ4/K1ABC")));
    EXPECT_EQ(pack_call28(" <k1abc> "),
              pack_call28("<K1ABC>"));  // through pack28, which trims and upper-cases
    for (const char* token : {"CQ", "DE", "QRZ", "CQ DX", "K1ABC/P", "K1ABC/R", "PJ4/K1ABC", "<k1abc>", "<>"})
        EXPECT_EQ(pack_call28(token), std::nullopt) << token;
}

// A call is read as eleven base-38 digits from the left, with blank as 0 and "/" as 37, the
// highest. A short call is filled up with blanks, so a lone "/" gives 37 * 38^10 and trailing
// blanks change nothing. Ten slashes leave the last digit 0, which gives 38^11 - 38. Eleven
// characters are the limit, and an empty string is refused although a single blank is 0.
TEST(CallNumber38, AlphabetAndLength) {
    EXPECT_EQ(call_number38(" "), 0u);
    std::uint64_t pow38_10 = 1;
    for (int i = 0; i < 10; ++i) pow38_10 *= 38;
    EXPECT_EQ(call_number38("/"), 37 * pow38_10);
    EXPECT_EQ(call_number38("//////////"), 38 * pow38_10 - 38);
    EXPECT_EQ(call_number38("A"), call_number38("A          "));
    EXPECT_TRUE(call_number38("PJ4/K1ABC/P"));
    for (const char* text : {"", "PJ4/K1ABC/PX", "k1abc", "K1-ABC", "<K1ABC>"})
        EXPECT_EQ(call_number38(text), std::nullopt) << text;
}

// The places have the bases 18, 18, 10, 10, 24 and 24, so the largest value is 18662399. For
// JO22AB the digits are J = 9, O = 14, 2, 2, A = 0 and B = 1. Only upper case is accepted.
TEST(Grid6Number, PatternAndRange) {
    EXPECT_EQ(grid6_number("AA00AA"), 0u);
    EXPECT_EQ(grid6_number("RR99XX"), 18u * 18 * 10 * 10 * 24 * 24 - 1);
    EXPECT_EQ(grid6_number("JO22AB"), ((((9u * 18 + 14) * 10 + 2) * 10 + 2) * 24 + 0) * 24 + 1);
    for (const char* text : {"JO22A", "JO22ABC", "SA00AA", "JO22AY", "jo22ab", "JOA2AB"})
        EXPECT_EQ(grid6_number(text), std::nullopt) << text;
}

// ---------------------------------------------------------------------------
// Unpacking of payloads no packer here produces, or produces only one way.

constexpr std::uint64_t kK1abc = 6257896 + 3957069;

// Only for calls that pack_call28 accepts: the result is dereferenced without a check.
std::uint64_t field_of(const char* call) {
    return *pack_call28(call);
}

// Builds a type 1 or 2 payload from raw codes, so a test can combine flags and values that the
// packer would refuse or never choose. The widths add up to 77.
Payload77 standard(std::uint64_t c1, bool f1, std::uint64_t c2, bool f2, bool r, std::uint64_t third,
                   unsigned i3 = 1) {
    return payload_of({{c1, 28}, {f1, 1}, {c2, 28}, {f2, 1}, {r, 1}, {third, 15}, {i3, 3}});
}

TEST(Unpack77, StandardThirdFieldAndSuffixes) {
    const auto w9xyz = field_of("W9XYZ");
    const auto hashed = field_of("<PJ4/K1ABC>");
    // Codes below 32400 are the 18 * 18 * 100 locators; 32401 to 32404 are blank, RRR, RR73 and
    // 73. The R flag shows only beside a report or locator and is dropped elsewhere. The highest
    // codes still read as reports: 32767 - 32536 = +231. Suffix flags have no effect on tokens or
    // hashes. The values 532444 and 2063591 are the ends of the unused gap between the CQ forms
    // and the hashes.
    const std::pair<Payload77, const char*> cases[] = {
        {standard(kK1abc, false, w9xyz, false, false, 32401), "K1ABC W9XYZ"},
        {standard(kK1abc, false, w9xyz, false, true, 32401), "K1ABC W9XYZ"},
        {standard(kK1abc, false, w9xyz, false, true, 32404), "K1ABC W9XYZ 73"},
        {standard(kK1abc, false, w9xyz, false, true, 32400 + 28), "K1ABC W9XYZ R-07"},
        {standard(kK1abc, false, w9xyz, false, true, 0), "K1ABC W9XYZ R AA00"},
        {standard(kK1abc, false, w9xyz, false, false, 32399), "K1ABC W9XYZ RR99"},
        {standard(kK1abc, false, w9xyz, false, false, 32485), "K1ABC W9XYZ +50"},
        {standard(kK1abc, false, w9xyz, false, false, 32767), "K1ABC W9XYZ +231"},
        {standard(kK1abc, true, w9xyz, true, false, 32403), "K1ABC/R W9XYZ/R RR73"},
        {standard(kK1abc, true, w9xyz, false, false, 32402, 2), "K1ABC/P W9XYZ RRR"},
        {standard(2, true, hashed, true, false, 32401), "CQ <...>"},
        {standard(0, true, 3 + 7, true, false, 32401), "DE CQ 007"},
        {standard(kK1abc, false, 532444, false, false, 32401), "(none)"},
        {standard(2063591, false, w9xyz, false, false, 32401), "(none)"},
    };
    for (const auto& [payload, text] : cases) EXPECT_EQ(unpack_fresh(payload), text) << bits_of(payload);
}

TEST(Unpack77, InvalidThirdFieldStillRemembersTheCalls) {
    CallHashes hashes;
    // 32400 lies between the last locator and the blank code and has no meaning. The calls enter
    // the table although the message is rejected, but the pair does not.
    EXPECT_EQ(unpack77(standard(kK1abc, false, field_of("W9XYZ"), false, false, 32400), hashes),
              std::nullopt);
    EXPECT_EQ(hashes.recent_calls(5), (std::vector<std::string>{"W9XYZ", "K1ABC"}));
    EXPECT_TRUE(hashes.recent_pairs(5).empty());
}

TEST(Unpack77, StandardMessageRemembersBothOrdersOfThePair) {
    CallHashes hashes;
    ASSERT_TRUE(unpack77(*pack77("K1ABC/R W9XYZ EN37"), hashes));
    ASSERT_TRUE(unpack77(*pack77("K1ABC <PJ4/K1ABC> -11"), hashes));  // a hashed call: no pair
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // The newest pair comes first, so the order as sent was stored before the reversed one. Calls
    // are stored in pairs with their suffix.
    EXPECT_EQ(hashes.recent_pairs(5), (Pairs{{"W9XYZ", "K1ABC/R"}, {"K1ABC/R", "W9XYZ"}}));
}

TEST(Unpack77, OtherTypesAndTheirLimits) {
    const auto w9xyz = field_of("W9XYZ");
    const auto kh1 = hash10(*call_number38("KH1/KH7Z"));
    const auto full = *call_number38("PJ4/K1ABC");
    const auto two_chars = *call_number38("AB");
    // Each payload lists its fields from the first bit on, ending with the type bits. Many sit at
    // the edge of a range. A Field Day count code is the transmitters less 1 in subtype 3 and less
    // 17 in subtype 4, so 15 there reads 32. In the RTTY exchange, codes up to 7999 are serials,
    // 8000 is invalid, and 8072 + n reads as X01 to X99: 8073 is X01, 8171 is X99 and 8172 is
    // refused.
    const std::pair<Payload77, const char*> cases[] = {
        // free text of 13 spaces; telemetry
        {payload_of({{0, 77}}), ""},
        {payload_of({{0x12, 7}, {0x3456789ABCDEF012ull, 64}, {5, 3}, {0, 3}}),
         "TELEMETRY 123456789ABCDEF012"},
        // DXpedition: report codes 0 and 31, unresolved hash
        {payload_of({{kK1abc, 28}, {w9xyz, 28}, {kh1, 10}, {0, 5}, {1, 3}, {0, 3}}),
         "K1ABC RR73; W9XYZ <...> -30"},
        {payload_of({{kK1abc, 28}, {w9xyz, 28}, {kh1, 10}, {31, 5}, {1, 3}, {0, 3}}),
         "K1ABC RR73; W9XYZ <...> +32"},
        // Field Day
        {payload_of({{kK1abc, 28}, {w9xyz, 28}, {1, 1}, {15, 4}, {5, 3}, {86, 7}, {4, 3}, {0, 3}}),
         "K1ABC W9XYZ R 32F NB"},
        {payload_of({{kK1abc, 28}, {w9xyz, 28}, {0, 1}, {0, 4}, {0, 3}, {1, 7}, {3, 3}, {0, 3}}),
         "K1ABC W9XYZ 1A AB"},
        {payload_of({{kK1abc, 28}, {w9xyz, 28}, {0, 1}, {0, 4}, {6, 3}, {1, 7}, {3, 3}, {0, 3}}), "(none)"},
        {payload_of({{kK1abc, 28}, {w9xyz, 28}, {0, 1}, {0, 4}, {0, 3}, {0, 7}, {3, 3}, {0, 3}}), "(none)"},
        {payload_of({{kK1abc, 28}, {w9xyz, 28}, {0, 1}, {0, 4}, {0, 3}, {87, 7}, {3, 3}, {0, 3}}), "(none)"},
        // RTTY Roundup exchanges
        {payload_of({{0, 1}, {kK1abc, 28}, {w9xyz, 28}, {0, 1}, {7, 3}, {7999, 13}, {3, 3}}),
         "K1ABC W9XYZ 599 7999"},
        {payload_of({{0, 1}, {kK1abc, 28}, {w9xyz, 28}, {0, 1}, {0, 3}, {13, 13}, {3, 3}}),
         "K1ABC W9XYZ 529 0013"},
        {payload_of({{0, 1}, {kK1abc, 28}, {w9xyz, 28}, {0, 1}, {0, 3}, {8072, 13}, {3, 3}}),
         "K1ABC W9XYZ 529 ZL"},
        {payload_of({{0, 1}, {kK1abc, 28}, {w9xyz, 28}, {0, 1}, {0, 3}, {8073, 13}, {3, 3}}),
         "K1ABC W9XYZ 529 X01"},
        {payload_of({{1, 1}, {kK1abc, 28}, {w9xyz, 28}, {1, 1}, {0, 3}, {8171, 13}, {3, 3}}),
         "TU; K1ABC W9XYZ R 529 X99"},
        {payload_of({{0, 1}, {kK1abc, 28}, {w9xyz, 28}, {0, 1}, {0, 3}, {8172, 13}, {3, 3}}), "(none)"},
        {payload_of({{0, 1}, {kK1abc, 28}, {w9xyz, 28}, {0, 1}, {0, 3}, {8000, 13}, {3, 3}}), "(none)"},
        {payload_of({{0, 1}, {kK1abc, 28}, {w9xyz, 28}, {0, 1}, {0, 3}, {0, 13}, {3, 3}}), "(none)"},
        // Nonstandard call: CQ never shows the hash; a two-character call is no call
        {payload_of({{4095, 12}, {full, 58}, {1, 1}, {3, 2}, {1, 1}, {4, 3}}), "CQ PJ4/K1ABC"},
        {payload_of({{4095, 12}, {full, 58}, {1, 1}, {3, 2}, {0, 1}, {4, 3}}), "PJ4/K1ABC <...> 73"},
        {payload_of({{4095, 12}, {two_chars, 58}, {0, 1}, {0, 2}, {1, 1}, {4, 3}}), "(none)"},
        // EU VHF grid beyond the last locator
        {payload_of({{0, 12}, {0, 22}, {1, 1}, {7, 3}, {2047, 11}, {18662399, 25}, {5, 3}}),
         "<...> <...> R 592047 RR99XX"},
        {payload_of({{0, 12}, {0, 22}, {0, 1}, {0, 3}, {0, 11}, {18662400, 25}, {5, 3}}), "(none)"},
        // types without a layout
        {payload_of({{0, 71}, {2, 3}, {0, 3}}), "(none)"},
        {payload_of({{0, 71}, {6, 3}, {0, 3}}), "(none)"},
        {payload_of({{0, 71}, {7, 3}, {0, 3}}), "(none)"},
        {payload_of({{kK1abc, 28}, {0, 46}, {6, 3}}), "(none)"},
        {payload_of({{kK1abc, 28}, {0, 46}, {7, 3}}), "(none)"},
    };
    for (const auto& [payload, text] : cases) EXPECT_EQ(unpack_fresh(payload), text) << bits_of(payload);
}

// The steps share one table and depend on their order. Reading a hash teaches nothing, so KH1/KH7Z
// stays "<...>" until the CQ message spells it out; from then on its 10-bit hash in the DXpedition
// message and its 22-bit hash in the standard one both resolve.
TEST(Unpack77, HashedCallsResolveOnceHeard) {
    CallHashes hashes;
    const auto dx = *pack77("K1ABC RR73; W9XYZ <KH1/KH7Z> -08");
    const auto nonstd = *pack77("PJ4/K1ABC <W9XYZ> RR73");
    EXPECT_EQ(unpack77(dx, hashes), "K1ABC RR73; W9XYZ <...> -08");
    EXPECT_EQ(unpack77(nonstd, hashes), "PJ4/K1ABC <W9XYZ> RR73");  // W9XYZ was heard in full just before
    EXPECT_EQ(unpack77(*pack77("W9XYZ <KH1/KH7Z> -11"), hashes), "W9XYZ <...> -11");
    // Stops the test on failure, because this message is what teaches the table the call expected
    // below.
    ASSERT_EQ(unpack77(*pack77("CQ KH1/KH7Z"), hashes), "CQ KH1/KH7Z");
    EXPECT_EQ(unpack77(dx, hashes), "K1ABC RR73; W9XYZ <KH1/KH7Z> -08");
    EXPECT_EQ(unpack77(*pack77("W9XYZ <KH1/KH7Z> -11"), hashes), "W9XYZ <KH1/KH7Z> -11");
}

// ---------------------------------------------------------------------------
// Plausibility tests of decoded payloads and texts.

TEST(IsContestPayload, ByType) {
    // Contest types are the DXpedition form, both Field Day subtypes, the RTTY exchange and the EU
    // VHF exchange. Standard messages with or without a suffix, nonstandard calls and free text
    // are not.
    EXPECT_TRUE(is_contest_payload(*pack77("K1ABC RR73; W9XYZ <KH1/KH7Z> -08")));
    EXPECT_TRUE(is_contest_payload(*pack77("K1ABC W9XYZ 6A WI")));
    EXPECT_TRUE(is_contest_payload(*pack77("K1ABC W9XYZ 17A WI")));
    EXPECT_TRUE(is_contest_payload(*pack77("K1ABC W9XYZ 579 WI")));
    EXPECT_TRUE(is_contest_payload(*pack77("K1ABC W9XYZ 570001 FN42AA")));
    EXPECT_FALSE(is_contest_payload(*pack77("K1ABC W9XYZ EN37")));
    EXPECT_FALSE(is_contest_payload(*pack77("K1ABC/P W9XYZ EN37")));
    EXPECT_FALSE(is_contest_payload(*pack77("CQ PJ4/K1ABC")));
    EXPECT_FALSE(is_contest_payload(*pack77("HELLO")));
}

TEST(IsEverydayExchange, Table) {
    // A message can be valid and still not count as everyday: suffixes, R before a locator, and CQ
    // followed by a report or RRR are all turned down. A compound call sent as a hash in a
    // standard message is accepted, but the same call spelled out in a CQ is not.
    const std::pair<const char*, bool> cases[] = {
        {"CQ K1ABC FN42", true},      {"CQ K1ABC", true},          {"CQ DX K1ABC FN42", true},
        {"W9XYZ K1ABC -15", true},    {"K1ABC W9XYZ R-09", true},  {"K1ABC W9XYZ RR73", true},
        {"<PJ4/K1ABC> W9XYZ 73", true}, {"K1ABC W9XYZ R FN42", false}, {"K1ABC/R W9XYZ FN42", false},
        {"K1ABC W9XYZ/R -10", false}, {"G4ABC/P PA9XYZ JO22", false}, {"CQ K1ABC -15", false},
        {"CQ K1ABC RRR", false},      {"TNX BOB 73 GL", false},    {"CQ PJ4/K1ABC", false},
    };
    for (const auto& [text, expected] : cases) {
        const auto packed = pack77(text);
        ASSERT_TRUE(packed.has_value()) << text;
        EXPECT_EQ(is_everyday_exchange(*packed), expected) << text;
    }
}

TEST(IsCallsignLike, Table) {
    // The base needs a prefix with a letter, one digit and one to three letters after it. Suffixes
    // may be stacked, but their order counts: "/R/P" passes and "/P/R" does not. Compound calls
    // such as PJ4/K1ABC are not accepted here.
    const std::pair<const char*, bool> cases[] = {
        {"K1ABC", true},  {"W9XYZ/P", true}, {"G4ABC/P/P", true},  {"K1ABC/R", true},    {"3D2AG", true},
        {"KA1ABC", true}, {"K1A", true},     {"K1ABC/R/P", true},  {"KA1ABCD", false},   {"KA1ABC/PX", false},
        {"11ABC", false}, {"K1ABC1", false}, {"K11", false},       {"K1ABCD", false},    {"KAB1", false},
        {"KA", false},    {"k1abc", false},  {"PJ4/K1ABC", false}, {"K1ABC/P/R", false}, {"", false},
    };
    for (const auto& [word, expected] : cases) EXPECT_EQ(is_callsign_like(word), expected) << word;
}

TEST(IsTwoCallMessage, Table) {
    // CQ stands in for the first call, with or without a modifier of up to four letters, but a
    // call must still follow: "CQ POTA" has only the modifier. An unresolved "<...>" does not
    // count as a call.
    const std::pair<const char*, bool> cases[] = {
        {"K1ABC W9XYZ EN37", true},
        {"CQ K1ABC FN42", true},
        {"CQ DX K1ABC FN42", true},
        {"CQ TEST K1ABC", true},
        {"CQ", false},
        {"CQ DX", false},
        {"K1ABC", false},
        {"K1ABC HELLO", false},
        {"HELLO K1ABC", false},
        {"CQ POTA", false},
        {"CQ ABCDE K1ABC", false},
        {"<...> K1ABC -11", false},
        {"", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(is_two_call_message(text), expected) << text;
}

TEST(IsPlausibleText, Table) {
    // One bad word is enough to reject a text, while the fixed words, bracketed calls and an empty
    // text pass. Other words are judged by the letters around their digits: AB1CDEF passes with
    // four after the digit, and AB1CDEFG fails with five.
    const std::pair<const char*, bool> cases[] = {
        {"", true},
        {"<...> <K1ABC> RR73 QRZ RRR CQ DE 73", true},
        {"PJ4/K1ABC <...> RR73", true},
        {"CQ YW18FIFA", true},
        {"CQ ABCDEFGHIJ12", false},  // 12 or more characters
        {"AB K1ABC", false},         // two-character word
        {"K1ABC 72", false},
        {"K1-ABC W9XYZ", false},  // character outside the set
        {"k1abc", false},
        {"HELLO WORLD", false},  // no digit
        {"ABCD1XY", false},      // four before the digit
        {"AB1CDEFG", false},     // five after the digit
        {"AB1CDEF", true},
        {"PA33EUDXF", true},     // a number, then five letters: a special-event call
        {"PA33EUDXFG", false},
        {"VK9/AB1CDEF", true},   // the part with the digit decides
        {"A1/AB1CDEFG", false},  // the longer part with a digit decides
        {"ABCD1/K1ABC", true},   // equal lengths: the last one decides
        {"K1ABC/ABCD1", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(is_plausible_text(text), expected) << text;
}

TEST(IsCallShapedText, Table) {
    // Here the digits decide: the judged part must contain one, must not end in one and may have
    // at most two separate runs. LZ365BM has a single run and 8J1ITU has two, so both pass.
    const std::pair<const char*, bool> cases[] = {
        {"<...> <K1ABC> RR73 QRZ RRR CQ DE 73", true},
        {"PJ4/K1ABC <...> RR73", true},
        {"CQ YW18FIFA", true},
        {"<...> LZ365BM RR73", true},
        {"8J1ITU <...>", true},      // digits in the prefix: two runs
        {"3DA0RU <W9XYZ>", true},
        {"K1ABC/7 <...>", true},     // the longer part is the call
        {"XYV7PBA9R10 <...> RR73", false},  // ends in a digit, three runs
        {"AB1CD2EF3G <...>", false},        // three runs
        {"GB2023 <...>", false},            // ends in a digit
        {"PD0CIF/PHOTO", true},             // the part with the digit decides
        {"HELLO <...>", false},             // no digit
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(is_call_shaped_text(text), expected) << text;
}

// Values are written with their highest bit first, and a field may be wider than the 64 bits a
// value can hold. The places above the value must then be zero, which the tests with fields such
// as {0, 71} rely on.
TEST(PayloadOf, AFieldWiderThanItsValueHasZeroHighBits) {
    EXPECT_EQ(bits_of(payload_of({{1, 77}})), std::string(76, '0') + "1");
    EXPECT_EQ(bits_of(payload_of({{0, 7}, {5, 70}})), std::string(74, '0') + "101");
}

}  // namespace
}  // namespace qv
