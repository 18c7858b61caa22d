/*
 * Pins the exact ADIF text of an upload record and the strict reading of the contact it is made
 * from. One sample contact feeds the whole-record comparison and the table of variations, where a
 * case changes at most one field and looks for fragments of the result. Two further tests build
 * their own contact, one sparse and one as JSON arguments.
 */
#include "upload_record.hpp"

#include <gtest/gtest.h>

#include <string>

namespace wyr::services {
namespace {

// Fills every field the record is written from, so the whole-record test sees each tag; a test
// that needs another value changes its own copy.
log::QsoDto upload_contact() {
    log::QsoDto qso;
    qso.call = "DL1ABC";
    qso.grid = "JO62";
    qso.band = "20m";
    qso.mode = "FT8";
    qso.freq_hz = 14'074'000;
    qso.time_ms = 1'766'190'000'000;  // 2025-12-20 00:20:00
    qso.rst_sent = "-10";
    qso.rst_rcvd = "-12";
    qso.comment = "tnx";
    qso.my_call = "K1ABC";
    qso.my_grid = "FN42";
    return qso;
}

TEST(UploadRecord, TheWholeRecordInItsOrderWithoutSeparators) {
    // The number in a tag is the value's length: 14'074'000 Hz becomes 14.074000, nine characters.
    EXPECT_EQ(qso_json_to_adif(upload_contact(), AdifFlavour::qslmaster),
              "<station_callsign:5>K1ABC<call:6>DL1ABC<mode:3>FT8<band:3>20m<freq:9>14.074000"
              "<qso_date:8>20251220<time_on:6>002000<rst_sent:3>-10<rst_rcvd:3>-12<gridsquare:4>JO62"
              "<my_gridsquare:4>FN42<comment:3>tnx<eor>");
}

// A case passes when the record holds contains and does not hold lacks. An empty contains is found
// at position 0 of any record, so such a case checks lacks alone.
TEST(UploadRecord, FieldsFollowTheContact) {
    const struct {
        const char* name;
        void (*change)(log::QsoDto&);
        AdifFlavour flavour;
        std::string contains;
        std::string lacks;
    } cases[] = {
        {"the band upper case for QRZ", [](log::QsoDto&) {}, AdifFlavour::qrz, "<band:3>20M", "<band:3>20m"},
        {"the band lower case for QSL Master", [](log::QsoDto& q) { q.band = "20M"; }, AdifFlavour::qslmaster,
         "<band:3>20m", "<band:3>20M"},
        {"kilohertz rounded to six decimals", [](log::QsoDto& q) { q.freq_hz = 7'074'123; }, AdifFlavour::qrz,
         "<freq:8>7.074123", ""},
        {"no frequency, no FREQ", [](log::QsoDto& q) { q.freq_hz = 0; }, AdifFlavour::qrz,
         "<band:3>20M<qso_date", "<freq"},
        {"a negative frequency, no FREQ", [](log::QsoDto& q) { q.freq_hz = -5; }, AdifFlavour::qrz, "",
         "<freq"},
        {"the epoch", [](log::QsoDto& q) { q.time_ms = 0; }, AdifFlavour::qrz,
         "<qso_date:8>19700101<time_on:6>000000", ""},
        {"a millisecond before the epoch", [](log::QsoDto& q) { q.time_ms = -1; }, AdifFlavour::qrz,
         "<qso_date:8>19691231<time_on:6>235959", ""},
        {"lengths count bytes", [](log::QsoDto& q) { q.comment = "\xc3\xa9t\xc3\xa9s"; }, AdifFlavour::qrz,
         "<comment:6>\xc3\xa9t\xc3\xa9s<eor>", ""},
        {"a value goes unchanged", [](log::QsoDto& q) { q.comment = " a<b> "; }, AdifFlavour::qrz,
         "<comment:6> a<b> <eor>", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log::QsoDto qso = upload_contact();
        c.change(qso);
        const std::string record = qso_json_to_adif(qso, c.flavour);
        EXPECT_NE(record.find(c.contains), std::string::npos) << record;
        // An empty lacks would be found at position 0 and fail the check, so it is skipped.
        if (!c.lacks.empty()) EXPECT_EQ(record.find(c.lacks), std::string::npos) << record;
    }
}

// The time is never set here, yet date and time are still expected, as the epoch; the unset
// reports, grids, comment and own call leave no tag.
TEST(UploadRecord, EmptyFieldsAreLeftOut) {
    log::QsoDto qso;
    qso.call = "DL1ABC";
    qso.band = "40m";
    qso.mode = "FT4";
    qso.freq_hz = 7'047'500;
    EXPECT_EQ(
        qso_json_to_adif(qso, AdifFlavour::qrz),
        "<call:6>DL1ABC<mode:3>FT4<band:3>40M<freq:8>7.047500<qso_date:8>19700101<time_on:6>000000<eor>");
}

// An empty string counts as present: grid and my_grid are empty in the whole contact and it is
// still read. Only the erased key is refused, by name.
TEST(UploadRecord, TheContactArgumentNeedsEveryKey) {
    Json qso = {{"id", 0},        {"call", "DL1ABC"}, {"grid", ""},       {"band", "20m"},
                {"mode", "FT8"},  {"freq_hz", 1},     {"time_ms", 2},     {"rst_sent", ""},
                {"rst_rcvd", ""}, {"comment", ""},    {"my_call", "K1A"}, {"my_grid", ""}};
    const Args whole("svc_upload", Json{{"target", "qslmaster"}, {"qso", qso}});
    EXPECT_EQ(upload_qso({whole, "qso"}).call, "DL1ABC");
    qso.erase("my_grid");
    const Args short_of_one("svc_upload", Json{{"target", "qslmaster"}, {"qso", qso}});
    try {
        (void)upload_qso({short_of_one, "qso"});
        ADD_FAILURE() << "a contact without my_grid was read";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "invalid args `qso` for command `svc_upload`: missing field `my_grid`");
    }
}

}  // namespace
}  // namespace wyr::services
