/*
 * Runs the QRZ logbook parsers over raw answer texts and compares everything they return, error
 * texts included. An answer is first split into named fields. Four readers then turn such an
 * answer into a count, a log id, a page of records or the full ADIF text. The page tests go one
 * step further: records are slimmed to the fields in use and collected page by page, with log ids
 * deciding what is new. The collector tests share one collector across their pages, so the order
 * of their rows matters.
 */
#include "wyr/wire/qrz_logbook.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wyr::wire {
namespace {

// An ampersand starts a new field only when at least three capitals (an underscore also passes, as
// in APP_X) and an equals sign follow it. That keeps "&amp; B" inside the ADIF value instead of
// cutting the record there. The very first field is exempt from the length rule: "A=1" is read,
// while "&AB=2" after it stays part of A's value.
TEST(QrzKv, FindsFieldStartsOnlyAtThreeOrMoreCapitalsBeforeAnEqualsSign) {
    struct Case {
        const char* answer;
        QrzReply fields;
    };
    // A repeated field keeps its last value. Blanks are trimmed at the ends of the whole answer
    // but not after an equals sign, so COUNT comes out as " 17". A plus sign becomes a space in
    // REASON, yet stays a plus in an ADIF value that arrives with plain angle brackets, because
    // there it belongs to the logged text.
    const std::vector<Case> cases = {
        {"RESULT=OK&ADIF=<name:5>A &amp; B<eor>&COUNT=1",
         {{"RESULT", "OK"}, {"ADIF", "<name:5>A & B<eor>"}, {"COUNT", "1"}}},
        {"A=1&ab=2", {{"A", "1&ab=2"}}},
        {"A=1&AB=2", {{"A", "1&AB=2"}}},
        {"A=1&ABC=2", {{"A", "1"}, {"ABC", "2"}}},
        {"RESULT=OK&RESULT=FAIL", {{"RESULT", "FAIL"}}},
        {"  RESULT=OK&COUNT= 17 \n", {{"RESULT", "OK"}, {"COUNT", " 17"}}},
        {"garbage&APP_X=1", {{"APP_X", "1"}}},
        {"", {}},
        {"REASON=no+such%20key", {{"REASON", "no such key"}}},
        {"ADIF=%3Ccall%3A4%3EK1AB%3Ceor%3E", {{"ADIF", "<call:4>K1AB<eor>"}}},
        {"ADIF=<comment:3>a+b<eor>", {{"ADIF", "<comment:3>a+b<eor>"}}},
        {"ADIF=&lt;call:4&gt;K1AB&lt;eor&gt;", {{"ADIF", "<call:4>K1AB<eor>"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_qrz_kv(c.answer), c.fields) << c.answer;
}

TEST(QrzKv, DecodesFormBytesAndXmlEntities) {
    // An escape without two hex digits stays as written: in "a+b%41%4" the plus becomes a space,
    // %41 becomes A and the cut-off %4 is kept. A decoded byte that is not valid UTF-8, such as a
    // lone FF, turns into the three bytes of the replacement character.
    const std::vector<std::pair<std::string, std::string>> form = {
        {"a+b%41%4", "a bA%4"}, {"%zz", "%zz"}, {"%C3%A9", "\xC3\xA9"}, {"%FF", "\xEF\xBF\xBD"}, {"100%", "100%"},
    };
    for (const auto& [in, out] : form) EXPECT_EQ(form_url_decode(in), out) << in;
    // Unescaping is a single pass, so "&amp;lt;" ends as "&lt;" and not as "<". Entities outside
    // the XML set, such as "&eacute;", are left alone.
    const std::vector<std::pair<std::string, std::string>> xml = {
        {"&amp;lt;", "&lt;"}, {"&lt;eor&gt;", "<eor>"}, {"O&apos;Brien &#39;x&#39;", "O'Brien 'x'"},
        {"&quot;q&quot;", "\"q\""}, {"&eacute;", "&eacute;"},
    };
    for (const auto& [in, out] : xml) EXPECT_EQ(xml_unescape(in), out) << in;
}

// What each reader makes of one answer: the value, or the error text.
struct ReaderCase {
    const char* answer;
    const char* count;
    const char* insert;
    // An empty string is a success with no records; a failure would start with "error: ".
    const char* page;
    const char* adif;
};

// Takes the result of any of the four readers, so one table can hold numbers, texts and errors
// side by side.
std::string outcome(const auto& result) {
    if (!result.ok()) return "error: " + result.error().text;
    // The choice has to be made at compile time: a number cannot be returned as a string, so that
    // branch must not be compiled for the other readers.
    if constexpr (std::is_same_v<std::decay_t<decltype(result.value())>, std::uint64_t>) {
        return std::to_string(result.value());
    } else {
        return result.value();
    }
}

TEST(QrzReaders, ReadEachKindOfAnswer) {
    // The readers differ in what they accept. The count reader takes "COUNT=5" without a RESULT,
    // and even with an unknown one, but not after AUTH or FAIL. The insert reader alone accepts
    // REPLACE, and treats the refusal "Duplicate contact" as success. The page reader takes "no
    // more records" as an empty page, unless ADIF came with it. It also drops everything through
    // the EOH mark, which the ADIF reader keeps.
    const std::vector<ReaderCase> cases = {
        {"RESULT=OK&COUNT=1234", "1234", "error: No log id in QRZ's answer: RESULT=OK&COUNT=1234", "", "error: QRZ's answer had no ADIF"},
        {"RESULT=OK&COUNT= 17 ", "17", "error: No log id in QRZ's answer: RESULT=OK&COUNT= 17 ", "", "error: QRZ's answer had no ADIF"},
        {"RESULT=OK", "error: QRZ's answer had no COUNT: RESULT=OK", "error: No log id in QRZ's answer: RESULT=OK", "", "error: QRZ's answer had no ADIF"},
        {"COUNT=5", "5", "error: Unexpected answer from QRZ: COUNT=5", "error: Unexpected answer from QRZ: COUNT=5",
         "error: Unexpected answer from QRZ: COUNT=5"},
        {"RESULT=OK&COUNT=12x", "error: QRZ's answer had no COUNT: RESULT=OK&COUNT=12x", "error: No log id in QRZ's answer: RESULT=OK&COUNT=12x", "",
         "error: QRZ's answer had no ADIF"},
        {"RESULT=AUTH&REASON=bad key", "error: bad key", "error: bad key", "error: bad key", "error: bad key"},
        {"RESULT=FAIL", "error: RESULT=FAIL", "error: RESULT=FAIL", "error: RESULT=FAIL", "error: RESULT=FAIL"},
        {"nothing here", "error: QRZ's answer had no COUNT: nothing here", "error: Unexpected answer from QRZ: nothing here",
         "error: Unexpected answer from QRZ: nothing here", "error: Unexpected answer from QRZ: nothing here"},
        {"RESULT=WHAT&COUNT=3", "3", "error: Unexpected answer from QRZ: RESULT=WHAT&COUNT=3", "error: Unexpected answer from QRZ: RESULT=WHAT&COUNT=3",
         "error: Unexpected answer from QRZ: RESULT=WHAT&COUNT=3"},
        {"RESULT=FAIL&REASON=Duplicate contact", "error: Duplicate contact", "already in QRZ", "error: Duplicate contact", "error: Duplicate contact"},
        {"RESULT=REPLACE&LOGID=987", "error: QRZ's answer had no COUNT: RESULT=REPLACE&LOGID=987", "987", "error: Unexpected answer from QRZ: RESULT=REPLACE&LOGID=987",
         "error: Unexpected answer from QRZ: RESULT=REPLACE&LOGID=987"},
        {"RESULT=FAIL&REASON=no more records", "error: no more records", "error: no more records", "", "error: no more records"},
        {"RESULT=FAIL&REASON=no more records&ADIF=<eor>", "error: no more records", "error: no more records", "error: no more records",
         "error: no more records"},
        {"RESULT=FAIL&REASON=Not allowed", "error: Not allowed", "error: Not allowed", "error: Not allowed", "error: Not allowed"},
        {"RESULT=OK&ADIF=header<EOH>\n<call:4>K1AB<eor>", "error: QRZ's answer had no COUNT: RESULT=OK&ADIF=header<EOH>\n<call:4>K1AB<eor>",
         "error: No log id in QRZ's answer: RESULT=OK&ADIF=header<EOH>\n<call:4>K1AB<eor>", "\n<call:4>K1AB<eor>",
         "header<EOH>\n<call:4>K1AB<eor>"},
        {"RESULT=OK&ADIF=<call:4>K1AB<eor>", "error: QRZ's answer had no COUNT: RESULT=OK&ADIF=<call:4>K1AB<eor>",
         "error: No log id in QRZ's answer: RESULT=OK&ADIF=<call:4>K1AB<eor>", "<call:4>K1AB<eor>", "<call:4>K1AB<eor>"},
    };
    for (const ReaderCase& c : cases) {
        EXPECT_EQ(outcome(parse_qrz_count(c.answer)), c.count) << c.answer;
        EXPECT_EQ(outcome(parse_qrz_insert(c.answer)), c.insert) << c.answer;
        EXPECT_EQ(outcome(parse_qrz_fetch_page(c.answer)), c.page) << c.answer;
        EXPECT_EQ(outcome(parse_qrz_fetch_adif(c.answer)), c.adif) << c.answer;
    }
}

// Both answers are refusals with a reason text, so the error code follows from RESULT: AUTH gives
// auth, FAIL gives http_status.
TEST(QrzReaders, TellABadKeyFromOtherRefusals) {
    EXPECT_EQ(parse_qrz_fetch_page("RESULT=AUTH&REASON=invalid api key").error().code, ErrorCode::auth);
    EXPECT_EQ(parse_qrz_fetch_page("RESULT=FAIL&REASON=busy").error().code, ErrorCode::http_status);
}

TEST(QrzLogid, TakesTheHighestReadableValue) {
    // The declared length decides how much is read: ":2>1234" gives 12, while ":9>77" takes the
    // two digits there are. 18446744073709551616 is one more than 64 bits hold and gives no id
    // instead of wrapping to 0. An unreadable value does not end the search, so the last row still
    // finds 7.
    const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
        {"<APP_QRZLOG_LOGID:3>123<eor><app_qrzlog_logid:4:N>0456<eor>", 456},
        {"<call:4>K1AB<eor>", std::nullopt},
        {"<app_qrzlog_logid:x>12", std::nullopt},
        {"<app_qrzlog_logid:2>1234", 12},
        {"<app_qrzlog_logid:9>77", 77},
        {"<app_qrzlog_logid:3> 5 <eor>", 5},
        {"<app_qrzlog_logid:3", std::nullopt},
        {"<app_qrzlog_logid:20>18446744073709551616", std::nullopt},
        // The length counts characters: "é" is two bytes but one of the three.
        {"<app_qrzlog_logid:3>\xC3\xA9" "12<eor>", std::nullopt},
        {"<app_qrzlog_logid:3>\xC3\xA9" "1<eor><app_qrzlog_logid:1>7", 7},
    };
    for (const auto& [text, id] : cases) EXPECT_EQ(max_qrz_logid(text), id) << text;
}

TEST(QrzSlim, KeepsTheFieldsTheProgramReadsAsTheyWereWritten) {
    // Header, unlisted fields and stray blanks between fields go; kept fields retain their own
    // spelling, and each record ends in a lower-case end mark and a newline. Lengths also protect
    // brackets inside a value: "a<b>c" is five characters of comment, not a tag. A record without
    // an end mark comes back unchanged, and one with no readable field vanishes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<adif_ver:5>3.1.0<eoh>\n<CALL:4>K1AB <name:3>Bob<BAND:3>20M<qso_date:8:D>20240506<lat:11>N041 00.000"
         "<app_qrzlog_logid:3>123<eor>",
         "<CALL:4>K1AB<BAND:3>20M<qso_date:8:D>20240506<app_qrzlog_logid:3>123<eor>\n"},
        {"<comment:5>a<b>c<call:2>W1<eor><name:3>Ann<eor>", "<comment:5>a<b>c<call:2>W1<eor>\n"},
        // A length counted in characters ends on the whole character.
        {"<comment:3>\xC3\xA9\xC3\xA9<call:2>W1<EOR>", "<comment:3>\xC3\xA9\xC3\xA9<call:2>W1<eor>\n"},
        {"<call:9>W1", "<call:9>W1"},
        {"<call:x>W1<eor>", ""},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(slim_qrz_records(in), out) << in;
}

// The length is computed from the digits, so record(12) declares 2. A wrong length would cut the
// id short and spoil the duplicate checks.
std::string record(int id) { return "<call:4>K1AB<app_qrzlog_logid:" + std::to_string(std::to_string(id).size()) + ">" + std::to_string(id) + "<eor>"; }

// Holds the collector to its rule that each stored record ends in an end mark plus newline, by
// counting those marks anew and comparing with count(). The search runs on a lower-case copy
// because the collector keeps "<EOR>" as it was written.
void expect_invariant(const FetchCollector& c) {
    std::string lower = c.text;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::size_t records = 0;
    for (std::size_t at = lower.find("<eor>\n"); at != std::string::npos; at = lower.find("<eor>\n", at + 1)) ++records;
    EXPECT_EQ(c.count(), records);
}

TEST(FetchCollector, SkipsRecordsItHasSeenAndKeepsItsCounts) {
    struct Step {
        std::string page;
        std::size_t added;
        // The highest id over all pages so far, not just this one.
        std::uint64_t max_logid;
    };
    // The third page shows the rule: id 5 is already known and 12 is new, so one record is added.
    // Records without a log id cannot be recognised again, so the last page stores both of its
    // identical ones.
    const std::vector<Step> steps = {
        {"<adif_ver:5>3.1.0<eoh>\n" + record(5) + "\n" + record(9) + "\ntrailing <call:2>", 2, 9},
        {"no records at all", 0, 9},
        {record(5) + record(12), 1, 12},
        {record(9) + record(30) + record(12), 1, 30},
        {record(30) + record(40), 1, 40},
        {record(40), 0, 40},
        {"<call:4>W1AW<EOR><call:4>W1AW<eor>", 2, 40},
    };
    FetchCollector c;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::string before = c.text;
        EXPECT_EQ(collect_fetch_page(c, steps[i].page), steps[i].added) << "page " << i;
        // A page that adds nothing must leave the text exactly as it was, without a stray newline
        // or header.
        if (steps[i].added == 0) EXPECT_EQ(c.text, before) << "page " << i;
        EXPECT_EQ(c.max_logid, steps[i].max_logid) << "page " << i;
        EXPECT_EQ(c.pages, i + 1);
        expect_invariant(c);
    }
    // The distinct ids are 5, 9, 12, 30 and 40. With the two records that have no id, that makes
    // seven stored records.
    EXPECT_EQ(c.seen_logids.size(), 5u);
    EXPECT_EQ(c.without_logid, 2u);
    // The header of the first page is kept, and the unfinished "<call:2>" after its last record is
    // dropped.
    EXPECT_TRUE(c.text.starts_with("<adif_ver:5>3.1.0<eoh>\n" + record(5) + "\n" + record(9) + "\n"));
    EXPECT_TRUE(c.text.ends_with("<call:4>W1AW<EOR>\n<call:4>W1AW<eor>\n"));
}

}  // namespace
}  // namespace wyr::wire
