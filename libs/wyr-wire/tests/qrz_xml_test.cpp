/*
 * Feeds small XML answers to the QRZ lookup parser and checks which of four outcomes each one
 * gives: a session key, a found record, a refused session or a final failure. The outcome is
 * flattened to one line of text so that a table row can state it whole. Found records are checked
 * through their JSON form, which also pins how missing and unusable values are written.
 */
#include "wyr/wire/qrz_xml.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wyr::wire {
namespace {

// Wraps the part under test in the declaration and root element, so a row shows only what differs.
std::string xml(const std::string& inner) {
    return "<?xml version=\"1.0\" ?>\n<QRZDatabase version=\"1.34\">" + inner + "</QRZDatabase>";
}

// The answer as one line: its kind and its text, or the record as JSON.
std::string summary(const QrzXmlAnswer& answer) {
    if (const auto* a = std::get_if<qrz_xml::LoggedIn>(&answer)) return "key " + a->key;
    if (const auto* a = std::get_if<qrz_xml::Found>(&answer)) return "found " + to_json(a->record).dump();
    if (const auto* a = std::get_if<qrz_xml::SessionRefused>(&answer)) return "refused " + a->error;
    // The last alternative is taken with std::get, which throws if the variant ever gains a fifth
    // kind that is not handled above.
    return "failed " + std::get<qrz_xml::Failed>(answer).text;
}

TEST(QrzXml, SortsEachAnswerByWhatComesNext) {
    const std::string sub =
        "failed QRZ says: Subscription required. This usually means the account has no active XML Data "
        "subscription (separate from the Logbook API key).";
    // An error text outranks whatever else the answer holds: "Bad session" wins over the key
    // beside it, and "Timeout" over a complete callsign record. Session errors come back as
    // refused, but a wrong password is a failure. The not-found text names the call that was asked
    // for, since "Callsign Not Found" does not contain one.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {xml("<Session><Key>abc123</Key><Count>1</Count></Session>"), "key abc123"},
        {xml("<Session><Key></Key></Session>"), "failed Unexpected answer from the QRZ XML service"},
        {xml("<Session><Error>Not found: ZZ9ZZZ</Error></Session>"), "failed ZZ9ZZZ was not found on QRZ"},
        {xml("<Session><Error>Callsign Not Found</Error></Session>"), "failed ZZ9ZZZ was not found on QRZ"},
        {xml("<Session><Error>Subscription required</Error></Session>"), sub},
        {xml("<Session><Error>Bad session</Error><Key>abc</Key></Session>"), "refused Bad session"},
        {xml("<Session><Error>Invalid call</Error></Session>"), "refused Invalid call"},
        {xml("<Session><Error>Wrong password</Error></Session>"), "failed QRZ says: Wrong password"},
        {xml("<Callsign><call>K1AB</call></Callsign><Session><Error>Timeout</Error></Session>"), "failed QRZ says: Timeout"},
        {"not xml at all", "failed Unexpected answer from the QRZ XML service"},
        {xml("<Callsign call=\"x\"><call>K1AB</call></Callsign>"),
         R"(found {"address":null,"call":"K1AB","country":null,"grid":null,"image_url":null,"lat":null,"lon":null,"name":null})"},
    };
    for (const auto& [answer, want] : cases) EXPECT_EQ(summary(parse_qrz_xml(answer, "ZZ9ZZZ")), want) << answer;
}

TEST(QrzXml, BuildsTheRecordFromItsElements) {
    struct Case {
        std::string elements;
        const char* field;
        nlohmann::json value;
    };
    // Latitude and longitude are judged separately, so a bad longitude leaves 53.8 in place. "nan"
    // and "inf" would parse as floating-point numbers, but JSON cannot express them, so they
    // become null. Town and country are joined with a comma only when both are there.
    const std::vector<Case> cases = {
        {"<fname>Ann</fname>", "name", "Ann"},
        {"<fname>Ann</fname><name>Lee</name>", "name", "Ann Lee"},
        {"<fname></fname><name>Lee</name>", "name", " Lee"},
        {"<addr2>Leeds</addr2><country>England</country>", "address", "Leeds, England"},
        {"<addr2>Leeds</addr2><country>England</country>", "country", "England"},
        {"<addr2>Leeds</addr2>", "address", "Leeds"},
        {"<lat>53.8</lat><lon>x</lon>", "lat", 53.8},
        {"<lat>53.8</lat><lon>x</lon>", "lon", nullptr},
        {"<lat>-2</lat>", "lat", -2.0},
        {"<lat>nan</lat>", "lat", nullptr},
        {"<lon>inf</lon>", "lon", nullptr},
        {"<image>https://x.example/p.jpg</image>", "image_url", "https://x.example/p.jpg"},
        {"", "image_url", nullptr},
        {"<name>O&apos;Brien</name>", "name", "O&apos;Brien"},
        {"<grid> IO93 </grid>", "grid", "IO93"},
        {"<name lang=\"en\">Lee</name>", "name", nullptr},
    };
    for (const Case& c : cases) {
        const QrzXmlAnswer answer = parse_qrz_xml(xml("<Callsign><call>G4ABC</call>" + c.elements + "</Callsign>"), "");
        // Must be an ASSERT: the std::get below would throw on any other outcome.
        ASSERT_TRUE(std::holds_alternative<qrz_xml::Found>(answer)) << c.elements;
        const nlohmann::json got = to_json(std::get<qrz_xml::Found>(answer).record);
        EXPECT_EQ(got.at(c.field), c.value) << c.elements;
        // Missing values are written as null, not left out, so the object has the same eight keys
        // for every record.
        EXPECT_EQ(got.size(), 8u);
    }
}

TEST(QrzXml, WritesWholePositionsWithAFraction) {
    // The position has to reach JSON as a floating-point number; as an integer, 53 would lose its
    // ".0".
    QrzLookupResult r{.call = "K1AB", .lat = 53.0, .lon = 0.1};
    EXPECT_EQ(to_json(r).dump(),
              R"({"address":null,"call":"K1AB","country":null,"grid":null,"image_url":null,"lat":53.0,"lon":0.1,"name":null})");
}

}  // namespace
}  // namespace wyr::wire
