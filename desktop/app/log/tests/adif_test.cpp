// The ADIF export of the log and the running ADIF log file.
#include "adif.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "duplicates.hpp"
#include "files.hpp"
#include "log_test_support.hpp"

namespace wyr::log {
namespace {

using testing::contact;
using testing::LogTest;

// Reads the whole file byte for byte. A file that cannot be opened gives an empty text too, so an
// empty answer does not prove that the file exists.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(LogTest, AnEmptyLogExportsTheHeaderAlone) {
    Database db = open_log();
    const auto exported = export_adif(db);
    ASSERT_TRUE(exported.ok());
    EXPECT_EQ(exported.value().text, kAdifHeader);
}

// Lengths count UTF-8 bytes, as ADIF readers count them.
TEST_F(LogTest, ExportedRecordsAreExactBytes) {
    Database db = open_log();
    QsoDto full = contact("K1ABC", "20m", 1'705'321'496'789);
    // In UTF-8 ü and ß take two bytes each, so these five characters are written with length 7.
    full.comment = "Grüße";
    QsoDto bare = contact("W1AW", "", 0);
    // Empty texts and a zero frequency leave their tags out, whereas the time stamp 0 is still
    // written, as 19700101 and 000000.
    bare.grid = bare.mode = bare.rst_sent = bare.rst_rcvd = bare.my_call = bare.my_grid = "";
    bare.freq_hz = 0;
    // One millisecond before 1970 must round down to 23:59:59 on 31 December 1969; rounding
    // towards zero would give 1970.
    QsoDto before_1970 = contact("G3ABC", "40m", -1);
    // A negative frequency is left out like a zero one, but the blank grid below is kept, with
    // length 1.
    before_1970.freq_hz = -7;
    before_1970.my_grid = " ";
    for (const QsoDto& q : {full, bare, before_1970}) ASSERT_TRUE(insert_qso_if_new(db, q).ok());
    const std::string expected =
        std::string(kAdifHeader) +
        "<CALL:5>G3ABC <QSO_DATE:8>19691231 <TIME_ON:6>235959 <BAND:3>40m <MODE:3>FT8 "
        "<RST_SENT:3>-10 <RST_RCVD:3>-12 <GRIDSQUARE:4>FN42 <STATION_CALLSIGN:6>DL1ABC "
        "<MY_GRIDSQUARE:1>  <EOR>\n"
        "<CALL:4>W1AW <QSO_DATE:8>19700101 <TIME_ON:6>000000 <EOR>\n"
        "<CALL:5>K1ABC <QSO_DATE:8>20240115 <TIME_ON:6>122456 <BAND:3>20m "
        "<FREQ:9>14.074000 <MODE:3>FT8 <RST_SENT:3>-10 <RST_RCVD:3>-12 <GRIDSQUARE:4>FN42 "
        "<STATION_CALLSIGN:6>DL1ABC <MY_GRIDSQUARE:4>JO62 <COMMENT:7>Grüße <EOR>\n";
    EXPECT_EQ(export_adif(db).value().text, expected);
}

TEST_F(LogTest, ExportOrderIsTimeThenIdentityAndYearsArePadded) {
    Database db = open_log();
    // Year 0099: 1900 years before 1999, padded to four digits.
    const std::int64_t year_99 = -59'042'995'200'000;
    // Both contacts have the same time, so the order of insertion decides: B, stored first, comes
    // out before A.
    for (const char* call : {"B", "A"}) ASSERT_TRUE(insert_qso_nth(db, contact(call, "20m", 5), 1).ok());
    ASSERT_TRUE(insert_qso_if_new(db, contact("OLD", "20m", year_99)).ok());
    const std::string text = export_adif(db).value().text;
    EXPECT_NE(text.find("<CALL:3>OLD <QSO_DATE:8>00990101"), std::string::npos) << text;
    EXPECT_LT(text.find("<CALL:3>OLD"), text.find("<CALL:1>B"));
    EXPECT_LT(text.find("<CALL:1>B"), text.find("<CALL:1>A"));
}

TEST_F(LogTest, FrequenciesInMegahertzWithSixDecimals) {
    Database db = open_log();
    QsoDto q = contact("K1ABC", "40m", 1);
    q.freq_hz = 7'074'000;
    ASSERT_TRUE(insert_qso_if_new(db, q).ok());
    EXPECT_NE(export_adif(db).value().text.find("<FREQ:8>7.074000 "), std::string::npos);
}

TEST_F(LogTest, AFailureWhileSteppingFailsTheExport) {
    Database db = open_log();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(insert_qso_if_new(db, contact("K1ABC", "20m", i)).ok());
    testing::fail_reading_row(db, 3);
    // The rows read before the failure must not come back as if they were the whole log.
    const auto exported = export_adif(db);
    ASSERT_FALSE(exported.ok());
    EXPECT_EQ(exported.error().text, "the disk went away");
}

TEST_F(LogTest, TheRunningLogIsMadeOnceWithItsHeaderAndOnlyAppendedTo) {
    const auto data = app_data_dir().value();
    for (const std::optional<std::string> blank :
         {std::optional<std::string>(), std::optional<std::string>("   ")}) {
        // A missing folder setting and a blank one both mean the data folder. The second round
        // finds the file already made and must not add a second header.
        const auto path = adif_log_path(blank);
        ASSERT_TRUE(path.ok()) << path.error().text;
        EXPECT_EQ(path.value(), data / "quorvane_decoder.adi");
    }
    EXPECT_EQ(file_text(data / "quorvane_decoder.adi"), kAdifHeader);
    ASSERT_TRUE(append_to_adif_log("  <CALL:5>K1ABC <EOR>\n\n", std::nullopt).ok());
    ASSERT_TRUE(adif_log_path(std::nullopt).ok());
    // The blanks and line ends around the record are trimmed and one line end is added; the lookup
    // in between changed nothing.
    EXPECT_EQ(file_text(data / "quorvane_decoder.adi"), std::string(kAdifHeader) + "<CALL:5>K1ABC <EOR>\n");

    const auto elsewhere = folders.root() / "new" / "folder";
    // The folder does not exist yet and is made by the call; the blanks around its name are not
    // part of it.
    const auto in_folder = append_to_adif_log("<CALL:4>W1AW <EOR>", " " + elsewhere.string() + " ");
    ASSERT_TRUE(in_folder.ok()) << in_folder.error().text;
    EXPECT_EQ(in_folder.value(), elsewhere / "quorvane_decoder.adi");

    // An existing file without a header never gets one.
    const auto bare = folders.root() / "bare";
    std::filesystem::create_directories(bare);
    std::ofstream(bare / "quorvane_decoder.adi").close();
    ASSERT_TRUE(adif_log_path(bare.string()).ok());
    // file_size throws for a missing file, so this also shows that the empty one is still there,
    // which file_text could not tell.
    EXPECT_EQ(std::filesystem::file_size(bare / "quorvane_decoder.adi"), 0u);
}

// ADIF's enumerations: FT4 is a submode of MFSK, a sideband a submode of SSB.
TEST(AdifRecord, ModesGoOutAsAdifNamesThemAndTheEndIsWritten) {
    struct Case {
        const char* mode;
        const char* fields;
    } cases[] = {{"FT8", "<MODE:3>FT8 "},
                 {"FT4", "<MODE:4>MFSK <SUBMODE:3>FT4 "},
                 {"USB", "<MODE:3>SSB <SUBMODE:3>USB "},
                 {"lsb", "<MODE:3>SSB <SUBMODE:3>LSB "},
                 {"", ""}};
    for (const Case& c : cases) {
        QsoDto q = contact("K1ABC", "20m", 1'705'321'496'789, c.mode);
        const std::string record = adif_record(q);
        // The search runs from the frequency to RST_SENT, so a tag too many or in the wrong place
        // fails it. An empty mode leaves nothing between the two.
        EXPECT_NE(record.find(std::string("<FREQ:9>14.074000 ") + c.fields + "<RST_SENT"), std::string::npos)
            << c.mode << ": " << record;
    }
    QsoDto q = contact("K1ABC", "20m", 1'705'321'496'789);
    EXPECT_EQ(adif_record(q).find("TIME_OFF"), std::string::npos);
    // This is midnight at the start of 16 January 2024, after a contact begun on the 15th, so
    // QSO_DATE_OFF differs from QSO_DATE.
    q.time_off_ms = 1'705'363'200'000;
    EXPECT_NE(adif_record(q)
                  .find("<TIME_ON:6>122456 <QSO_DATE_OFF:8>20240116 <TIME_OFF:6>000000 "),
              std::string::npos);
    EXPECT_TRUE(adif_record(q).ends_with("<EOR>"));
}

// A full disk: the part of a record that reached the file is cut away again, and a record
// always starts on a line of its own.
TEST_F(LogTest, AFailedAppendLeavesTheRunningLogAsItWas) {
    const auto path = adif_log_path(std::nullopt).value();
    // Plays a disk that fills up: half of the bytes really reach the file before the failure, so
    // there is something to cut away.
    const AppendBytes short_write = [](int fd, std::string_view bytes) -> Result<> {
        EXPECT_TRUE(write_all(fd, bytes.substr(0, bytes.size() / 2)));
        return Result<>::failure(ErrorCode::io, "No space left on device");
    };
    ASSERT_TRUE(append_to_adif_log("<CALL:5>K1ABC <EOR>", std::nullopt).ok());
    const std::string before = file_text(path);
    const auto failed =
        append_to_adif_log("<COMMENT:200>" + std::string(200, 'x') + " <EOR>", std::nullopt, short_write);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().text, "No space left on device");
    EXPECT_EQ(file_text(path), before);

    // Another program's unfinished line stays its own.
    std::ofstream(path, std::ios::app) << "<CALL:4>W1AW";
    // The line before has no end, so one is written ahead of the new record; otherwise the two
    // would run together.
    ASSERT_TRUE(append_to_adif_log("<CALL:6>D2000F <EOR>", std::nullopt).ok());
    EXPECT_EQ(file_text(path), before + "<CALL:4>W1AW\n<CALL:6>D2000F <EOR>\n");
}

TEST_F(LogTest, AFolderThatCannotBeMadeIsTheSystemsText) {
    std::ofstream(folders.root() / "file") << "x";
    // The parent is a regular file, so making a folder below it fails with ENOTDIR, whose text is
    // expected unchanged.
    const auto path = adif_log_path((folders.root() / "file" / "sub").string());
    ASSERT_FALSE(path.ok());
    EXPECT_EQ(path.error().text, "Not a directory");
}

}  // namespace
}  // namespace wyr::log
