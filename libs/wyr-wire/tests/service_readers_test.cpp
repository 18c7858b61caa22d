/*
 * Feeds literal web answers and text fragments to the service readers and compares the parsed
 * values, with no network and no state shared between tests. The lower layers come first: case
 * mapping, trimming and number parsing, then tag and attribute lookup. The solar, reception
 * report, confirmation, download link and JSON reply readers follow. Table-driven tests put the
 * current case into SCOPED_TRACE, so a failure inside a loop names its input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "wyr/wire/ascii_text.hpp"
#include "wyr/wire/services/confirmations.hpp"
#include "wyr/wire/services/psk_reports.hpp"
#include "wyr/wire/services/qslmaster_reply.hpp"
#include "wyr/wire/services/service_text.hpp"
#include "wyr/wire/services/solar_data.hpp"
#include "wyr/wire/services/xml_text.hpp"

namespace wyr::wire::services {
namespace {

using std::nullopt;

// upper_case and lower_case map Unicode letters, while the ascii helpers change A to Z alone and
// leave É as it is. A broken byte such as a lone 0x80 passes through unchanged.
TEST(ServiceText, CaseMappingCoversUnicodeAndLeavesBrokenBytes) {
    EXPECT_EQ(upper_case("k1abc/p"), "K1ABC/P");
    EXPECT_EQ(upper_case("\xc3\xa9t\xc3\xa9"), "\xc3\x89T\xc3\x89");  // été
    // Upper-casing can lengthen the text, as ß becomes SS. The literal is split because e is a hex
    // digit and would otherwise join the escape before it.
    EXPECT_EQ(upper_case("stra\xc3\x9f"
                         "e"),
              "STRASSE");
    EXPECT_EQ(lower_case("20M"), "20m");
    EXPECT_EQ(lower_case("\xc3\x89T\xc3\x89"), "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(upper_case("a\x80z"), "A\x80Z");
    EXPECT_EQ(ascii_lower("<EOH>\xc3\x89"), "<eoh>\xc3\x89");
    EXPECT_EQ(find_ignoring_ascii_case("ab <EoH> <eoh>", "<eoh>"), 3u);
    // The result counts from the start of the whole text, not from the search start: searching
    // from 4 passes the tag at 3 and returns 9.
    EXPECT_EQ(find_ignoring_ascii_case("ab <EoH> <eoh>", "<eoh>", 4), 9u);
    EXPECT_EQ(find_ignoring_ascii_case("<eo", "<eoh>"), std::string_view::npos);
    EXPECT_EQ(find_ignoring_ascii_case("x", "<eoh>", 5), std::string_view::npos);
    EXPECT_EQ(trim_white_space("\xc2\xa0 K1ABC \t\xe2\x80\x83"), "K1ABC");  // NBSP, em space
    EXPECT_EQ(trim_white_space(" \n "), "");
}

TEST(ServiceText, NumbersReadOnlyWhenWhollyNumbers) {
    EXPECT_EQ(parse_signed<std::int32_t>("-12"), -12);
    EXPECT_EQ(parse_signed<std::int32_t>("+7"), 7);
    // One leading plus is allowed but no second sign, and 2147483648, one above the 32-bit
    // maximum, is refused instead of wrapping.
    for (const char* bad : {"", "7.5", "1 2", "+-3", "2147483648", "x"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(parse_signed<std::int32_t>(bad), nullopt);
    }
    EXPECT_EQ(parse_float("150"), 150.0f);
    EXPECT_EQ(parse_float("+1.5e1"), 15.0f);
    EXPECT_TRUE(std::isnan(*parse_float("NaN")));
    EXPECT_TRUE(std::isinf(*parse_float("Infinity")));
    // Unlike the integer reader, this one accepts numbers outside its range: too large gives a
    // signed infinity, too small gives zero. Callers must expect non-finite values.
    EXPECT_TRUE(std::isinf(*parse_float("1e99")));
    EXPECT_TRUE(std::isinf(*parse_float("-1e999")) && *parse_float("-1e999") < 0);
    EXPECT_EQ(parse_float("1e-60"), 0.0f);
    EXPECT_EQ(parse_float("2e-999"), 0.0f);
    for (const char* bad : {"", "abc", "1,5", "--1", "1.5x", "1e"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(parse_float(bad), nullopt);
    }
}

TEST(XmlText, TagTextAndAttributesAsWritten) {
    // The first element has an attribute, so the search for a bare tag passes over it and takes
    // the second. Outer spaces go, but the entity stays undecoded.
    const std::string document = "<a x=\"1\">no</a><a> one &amp; two </a><b></b><c>open";
    EXPECT_EQ(xml_tag_text(document, "a"), "one &amp; two");
    EXPECT_EQ(xml_tag_text(document, "b"), "");
    EXPECT_EQ(xml_tag_text(document, "c"), nullopt);
    EXPECT_EQ(xml_tag_text(document, "d"), nullopt);
    const std::string tag = "<band name=\"80m-40m\" time='day' empty=\"\" open=\"x";
    EXPECT_EQ(xml_attr(tag, "name"), "80m-40m");
    // A single-quoted value is treated as absent, as is one whose closing quote is missing, while
    // an empty quoted value is present and empty.
    EXPECT_EQ(xml_attr(tag, "time"), nullopt);
    EXPECT_EQ(xml_attr(tag, "empty"), "");
    EXPECT_EQ(xml_attr(tag, "open"), nullopt);
}

TEST(SolarXml, ReadsTheValuesAndBandsOfTheFeed) {
    const std::string feed = R"(<?xml version="1.0"?><solar><solardata>
        <updated> 20 Dec 2026 0100 GMT </updated><solarflux>150</solarflux><aindex> 7 </aindex>
        <kindex>2.33</kindex><sunspots>118</sunspots><calculatedconditions>
        <band name="80m-40m" time="day">Poor</band><band name="30m-20m" time="day">Good</band>
        <band name="80m-40m" time="night">Fair</band><band name="30m-20m" time="day">Fair</band>
        <band time="day">Good</band><band name="12m-10m" time="dusk">Poor</band>
        <band name="17m-15m" time="night">  </band><band>x</band>
        </calculatedconditions></solardata></solar>)";
    // Bands are merged by name in order of first appearance: 80m-40m collects its day and night
    // values from two elements, and the second day entry for 30m-20m turns Good into Fair. The
    // time dusk and the blank night text give a band with neither value set, and elements without
    // a name add nothing.
    const auto data = parse_solar_xml(feed);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->updated, "20 Dec 2026 0100 GMT");
    EXPECT_EQ(data->flux, 150.0f);
    EXPECT_EQ(data->a_index, 7);
    EXPECT_EQ(data->k_index, 2.33f);
    EXPECT_EQ(data->sunspots, 118);
    const std::vector<SolarBand> bands = {
        {"80m-40m", "Poor", "Fair"},
        {"30m-20m", "Fair", nullopt},
        {"12m-10m", nullopt, nullopt},
        {"17m-15m", nullopt, nullopt},
    };
    EXPECT_EQ(data->bands, bands);
}

TEST(SolarXml, OddDocumentsGiveWhatCanBeRead) {
    // Without a solardata tag there is no result at all, which differs from a result whose fields
    // are unset.
    EXPECT_FALSE(parse_solar_xml("<html>Service unavailable</html>"));
    EXPECT_FALSE(parse_solar_xml(""));
    const auto bare = parse_solar_xml("<solardata></solardata>");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->updated, nullopt);
    EXPECT_EQ(bare->flux, nullopt);
    EXPECT_TRUE(bare->bands.empty());

    const auto odd = parse_solar_xml(
        "<solardata><aindex>7.5</aindex><solarflux>NaN</solarflux><updated></updated><kindex>x</kindex>"
        "<band name=\"a\" time=\"day\">Good</band><band name=\"b\" time=\"day\">Poor"
        "<band name=\"c\" time=\"day\">Fair</band><sunspots>-1</sunspots>");
    ASSERT_TRUE(odd);
    // 7.5 is no integer, so this field is left unset without spoiling its neighbours; NaN and -1
    // do parse and come through as they are.
    EXPECT_EQ(odd->a_index, nullopt);
    EXPECT_TRUE(std::isnan(*odd->flux));
    EXPECT_EQ(odd->updated, nullopt);
    EXPECT_EQ(odd->k_index, nullopt);
    EXPECT_EQ(odd->sunspots, -1);
    // The band without "</band>" swallows the next one's text; the scan then finds no close.
    ASSERT_EQ(odd->bands.size(), 2u);
    EXPECT_EQ(odd->bands[0], (SolarBand{"a", "Good", nullopt}));
    EXPECT_EQ(odd->bands[1].name, "b");

    // A band with no close yields no entry, yet the sunspots after it are still read, and the
    // missing solardata close does not matter.
    const auto unclosed =
        parse_solar_xml("<solardata><band name=\"a\" time=\"day\">Good<sunspots>9</sunspots>");
    ASSERT_TRUE(unclosed);
    EXPECT_TRUE(unclosed->bands.empty());
    EXPECT_EQ(unclosed->sunspots, 9);
    EXPECT_TRUE(parse_solar_xml("<solardata><band>Good</band>")->bands.empty());
}

TEST(PskReports, EachReportThatNamesItsReceiverInDocumentOrder) {
    const std::string answer = R"(<receptionReports>
      <receptionReport receiverCallsign="DL1ABC" receiverLocator="JO62" frequency="14074123"
        flowStartSeconds="1766190000" mode="FT8" sNR="-12" />
      <receptionReport receiverLocator="FN42" frequency="7074000" />
      <receptionReport receiverCallsign="" frequency="7074000" />
      <receptionReport receiverCallsign='G4XYZ' frequency="7074000" />
      <receptionReport receiverCallsign="DL1ABC" frequency="14074.5" flowStartSeconds="x" mode="FT4" />
      <receptionReport receiverCallsign="K&amp;1" frequency="-5" sNR="3.5">
      <receptionReportX receiverCallsign="NOPE" />
    </receptionReports>)";
    // Six reports become three: a missing, empty or single-quoted receiver drops the report, and
    // receptionReportX is another tag. A repeated receiver keeps its own row. Frequency and time
    // fall back to 0 for text such as 14074.5, x or -5, whereas an unreadable sNR becomes nullopt
    // and cannot be mistaken for a reading of 0.
    const std::vector<PskReport> expected = {
        {"DL1ABC", "JO62", 14074123, 1766190000, "FT8", -12},
        {"DL1ABC", "", 0, 0, "FT4", nullopt},
        {"K&amp;1", "", 0, 0, "", nullopt},
    };
    EXPECT_EQ(parse_psk_reports(answer), expected);
    EXPECT_TRUE(parse_psk_reports("<html><body>Too many requests</body></html>").empty());
    EXPECT_TRUE(parse_psk_reports("<receptionReport receiverCallsign=\"X\"").empty());
}

TEST(Confirmations, RecordsAreReadByTheirLengths) {
    // The length in a tag, counted in bytes, decides where its value ends, not the next bracket. A
    // length of 9 before K1B and its end tag takes those 8 bytes, so the record is never closed
    // and is dropped. A length of 1 on the two-byte é is stretched to 2, so no half character is
    // kept.
    const struct {
        const char* name;
        std::string adif;
        // The fields run call, band, mode, grid, state, country, date, received flag; a short
        // initializer such as {"K1A"} leaves the others empty.
        std::vector<ConfirmationRecord> records;
    } cases[] = {
        {"names in any case, values trimmed and cased",
         "header<EOH><CALL:3>abc<BAND:3>20M<Mode:4> ft8<GRIDSQUARE:4>fn42<STATE:2>ma<COUNTRY:6>Canada"
         "<QSO_DATE:8:d>20240105<QSL_RCVD:1>y<eor>",
         {{"ABC", "20m", "FT8", "FN42", "MA", "Canada", "20240105", "Y"}}},
        {"without a header from the start", "<call:3>K1A<eor>", {{"K1A"}}},
        {"a header's fields are not a record", "<call:3>HDR<eoh><call:3>K1A<eor>", {{"K1A"}}},
        {"no call, an empty call, an unclosed last record",
         "<eoh><band:3>20m<eor><call:0><eor><call:3>K1A<eor><call:3>K1B",
         {{"K1A"}}},
        {"a length past the end takes the rest, its <eor> too",
         "<eoh><call:3>K1A<eor><call:9>K1B<eor>",
         {{"K1A"}}},
        {"a length that is no number leaves the value as text",
         "<eoh><call:abc>K1X<call:-3>K1Y<call:3>K1A<eor>",
         {{"K1A"}}},
        {"a length ending inside a character takes the whole character",
         "<eoh><call:3>K1A<country:1>\xc3\xa9<eor>",
         {{"K1A", "", "", "", "", "\xc3\xa9"}}},
        {"a later value replaces an earlier one", "<eoh><call:3>K1A<call:3>K1B<eor>", {{"K1B"}}},
        {"unknown fields and tags are dropped", "<eoh><app_x:2>hi<x><call:3>K1A<eor>", {{"K1A"}}},
        {"two records in order", "<eoh><call:3>K1A<eor>\n<call:3>K1B<eor>", {{"K1A"}, {"K1B"}}},
        {"nothing", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_confirmations(c.adif), c.records);
    }
}

TEST(Confirmations, LotwAnswersAreCheckedInOrder) {
    // The login check has to come before the header check: the HTML case contains an end-of-header
    // tag and must still be reported as a failed login. Text with neither sign, empty text
    // included, is unexpected.
    const struct {
        const char* answer;
        std::optional<std::string> error;
    } cases[] = {
        {"ARRL Logbook of the World\n<EOH>\n", nullopt},
        {"<eoh>", nullopt},
        {"<HTML><body><eoh></body></HTML>", "LoTW login failed: check your username and password"},
        {"Username/password incorrect. LOGIN FAILED", "LoTW login failed: check your username and password"},
        {"Page not found", "Unexpected answer from LoTW"},
        {"", "Unexpected answer from LoTW"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        const Result<> checked = check_lotw_answer(c.answer);
        if (!c.error) {
            // GoogleTest evaluates the streamed message only when the expectation fails, so
            // error() is not called on a success.
            EXPECT_TRUE(checked.ok()) << checked.error().text;
        } else {
            ASSERT_FALSE(checked.ok());
            EXPECT_EQ(checked.error().text, *c.error);
        }
    }
}

TEST(Confirmations, OnlyTheFirstHrefOfTheEqslPageCounts) {
    // The first href decides, even when it is unusable: an unquoted one gives nullopt although a
    // quoted link follows. Both quote styles work here, unlike in xml_attr, and an empty link
    // differs from a missing one.
    const struct {
        const char* page;
        std::optional<std::string> link;
    } cases[] = {
        {"Your ADIF log file has been built. <A HREF=\"/DownloadedFiles/K1ABC.adi\">.ADI file</A>",
         "/DownloadedFiles/K1ABC.adi"},
        {"<a href='https://www.eqsl.cc/f.adi'>", "https://www.eqsl.cc/f.adi"},
        {"<a href=\"\">", ""},
        {"<a href=/f.adi> <a href=\"/g.adi\">", nullopt},
        {"<a href=\"/f.adi>", nullopt},
        {"<a href=", nullopt},
        {"no link", nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(eqsl_adi_link(c.page), c.link);
    }
}

TEST(QslMasterReply, OnlyAnObjectWithStatusOkIsAnAcceptance) {
    // A set result means accepted and holds the id as text, whether it was a number or a string;
    // without an id, or with null, it is "queued". The status must be exactly ok in lower case
    // inside a JSON object.
    const struct {
        const char* body;
        std::optional<std::string> accepted;
    } cases[] = {
        {R"({"status":"ok","id":12345})", "12345"},
        {R"({"id": "A-77", "status": "ok"})", "A-77"},
        {R"({"status":"ok"})", "queued"},
        {R"({"status":"ok","id":null})", "queued"},
        {R"({"status":"failed","ok":false})", nullopt},
        {R"({"status":"OK"})", nullopt},
        {R"(["status","ok"])", nullopt},
        {"<html>\"status\" \"ok\"</html>", nullopt},
        {"", nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(parse_qslmaster_reply(c.body), c.accepted);
    }
    // JSON escapes in the message are decoded; a message that is not a string, or a body that is
    // not JSON, gives nullopt.
    EXPECT_EQ(qslmaster_error_message(R"({"message":"Bad ADIF","code":400})"), "Bad ADIF");
    EXPECT_EQ(qslmaster_error_message(R"({"message":"say \"hi\""})"), "say \"hi\"");
    EXPECT_EQ(qslmaster_error_message(R"({"message":5})"), nullopt);
    EXPECT_EQ(qslmaster_error_message("Internal Server Error"), nullopt);
}

}  // namespace
}  // namespace wyr::wire::services
