// Loading ADIF files into the log: each record judged alone, batches, and duplicates at the
// second.
#include "adif_import.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "adif.hpp"
#include "duplicates.hpp"
#include "log_queries.hpp"
#include "log_test_support.hpp"

namespace wyr::log {
namespace {

using testing::contact;
using testing::LogTest;

// Parses one record. With at_end set the text needs no EOR, so the cases can stay short; a text
// without a record gives an empty AdifFields.
AdifFields fields_of(std::string_view record) {
    const AdifRecords read = read_adif_records(record, 1, true);
    return read.records.empty() ? AdifFields{} : read.records.front();
}

// An empty reason marks the record that must be accepted. Among the refused ones are month 13, 29
// February in 2023, which is no leap year, hour 24 in 246000, minute 60 in 1260 and a time of
// three digits.
TEST(AdifImport, EachRecordIsJudgedAlone) {
    struct Case {
        const char* record;
        const char* reason;
    } cases[] = {
        {"<CALL:5>K1ABC <QSO_DATE:8>20240115 <TIME_ON:4>1224", ""},
        {"<QSO_DATE:8>20240115", "it has no CALL"},
        {"<CALL:5>K1ABC", "it has no QSO_DATE"},
        {"<CALL:5>K1ABC <QSO_DATE:8>20241399", "QSO_DATE 20241399 is not a date"},
        {"<CALL:5>K1ABC <QSO_DATE:8>00000000", "QSO_DATE 00000000 is not a date"},
        {"<CALL:5>K1ABC <QSO_DATE:8>20230229", "QSO_DATE 20230229 is not a date"},
        {"<CALL:5>K1ABC <QSO_DATE:10>2024-01-15", "QSO_DATE 2024-01-15 is not a date"},
        {"<CALL:5>K1ABC <QSO_DATE:8>20240115 <TIME_ON:6>246000", "TIME_ON 246000 is not a time of day"},
        {"<CALL:5>K1ABC <QSO_DATE:8>20240115 <TIME_ON:4>1260", "TIME_ON 1260 is not a time of day"},
        {"<CALL:5>K1ABC <QSO_DATE:8>20240115 <TIME_ON:3>122", "TIME_ON 122 is not a time of day"},
        {"<CALL:5>K1ABC <QSO_DATE:8>20240115 <FREQ:20>12345678901234567890",
         "FREQ 12345678901234567890 is not a frequency in MHz"},
        {"<CALL:5>K1ABC <QSO_DATE:8>20240115 <FREQ:6>14,074", "FREQ 14,074 is not a frequency in MHz"},
    };
    for (const Case& c : cases) {
        const JudgedAdifRecord judged = contact_from_adif(fields_of(c.record), "DL1ABC", "JO62");
        EXPECT_EQ(judged.reason, c.reason) << c.record;
        EXPECT_EQ(judged.qso.has_value(), std::string_view(c.reason).empty()) << c.record;
    }
}

// Another logger's record keeps every field the log has, the record's own station among
// them; what the log cannot keep is named.
TEST(AdifImport, AnotherLoggersRecordKeepsWhatTheLogHas) {
    // The record names its own station, W1XYZ in FN31PR, so the DL1ABC and JO62 passed in must not
    // replace it. Its lower-case call and grids are expected back in capitals.
    const JudgedAdifRecord judged = contact_from_adif(
        fields_of("<call:5>k1abc <qso_date:8>20240115 <time_on:6>122456 <time_off:6>122700 <freq:9>14.075100 "
                  "<mode:4>MFSK <submode:3>FT4 <rst_sent:3>-10 <rst_rcvd:3>+02 <gridsquare:4>fn42 "
                  "<station_callsign:5>w1xyz <my_gridsquare:6>FN31pr <comment:6> hello <name:4>Jörg <qth:0>"),
        "DL1ABC", "JO62");
    ASSERT_TRUE(judged.qso) << judged.reason;
    QsoDto expected;
    expected.call = "K1ABC";
    expected.grid = "FN42";
    // The record has no BAND: 14.075100 MHz is 14'075'100 Hz, and the band follows from that.
    expected.band = "20m";
    expected.mode = "FT4";
    expected.freq_hz = 14'075'100;
    // 2024-01-15 12:24:56 UTC is 1'705'276'800 s for the midnight plus 44'696 s for the time of
    // day, here in milliseconds.
    expected.time_ms = 1'705'321'496'000;
    expected.rst_sent = "-10";
    expected.rst_rcvd = "+02";
    expected.comment = "hello";
    expected.my_call = "W1XYZ";
    expected.my_grid = "FN31PR";
    expected.time_off_ms = 1'705'321'620'000;
    EXPECT_EQ(*judged.qso, expected);
    // The record's QTH is empty, so nothing is lost with it and NAME alone is listed.
    EXPECT_EQ(judged.unkept, (std::vector<std::string>{"NAME"}));

    // Without TIME_ON and a station of its own the record is still accepted, the station then
    // coming from the arguments. BAND 40M is stored in lower case.
    const JudgedAdifRecord bare =
        contact_from_adif(fields_of("<CALL:2>K1 <QSO_DATE:8>20240115 <MODE:3>SSB <SUBMODE:3>USB <BAND:3>40M"),
                          "DL1ABC", "JO62");
    ASSERT_TRUE(bare.qso);
    EXPECT_EQ(bare.qso->mode, "USB");
    EXPECT_EQ(bare.qso->band, "40m");
    EXPECT_EQ(bare.qso->my_call, "DL1ABC");
    EXPECT_EQ(bare.qso->my_grid, "JO62");
    EXPECT_TRUE(bare.unkept.empty());

    // An end before the start without a date of its own is on the next day; one that is no
    // time is not kept, and says so.
    struct End {
        const char* fields;
        std::optional<std::int64_t> time_off_ms;
        std::vector<std::string> unkept;
    } ends[] = {
        {"<TIME_OFF:4>0002", 1'705'363'320'000, {}},
        {"<TIME_OFF:6>122500 <QSO_DATE_OFF:8>20240116", 1'705'407'900'000, {}},
        {"<TIME_OFF:4>2460", std::nullopt, {"TIME_OFF"}},
        {"<TIME_OFF:6>122500 <QSO_DATE_OFF:8>20241399", std::nullopt, {"QSO_DATE_OFF", "TIME_OFF"}},
    };
    for (const End& end : ends) {
        // Each case starts at 23:59 on 15 January. An end of 00:02 lies before that, so it moves
        // to 16 January: midnight at 1'705'363'200 s plus 120 s gives 1'705'363'320'000 ms. A good
        // end time with a bad end date is dropped as a whole, and both fields are named.
        const JudgedAdifRecord judged_end = contact_from_adif(
            fields_of(std::string("<CALL:2>K1 <QSO_DATE:8>20240115 <TIME_ON:4>2359 ") + end.fields), "", "");
        ASSERT_TRUE(judged_end.qso) << end.fields;
        EXPECT_EQ(judged_end.qso->time_off_ms, end.time_off_ms) << end.fields;
        // The order counts as well: QSO_DATE_OFF comes first although the record gives TIME_OFF
        // before it.
        EXPECT_EQ(judged_end.unkept, end.unkept) << end.fields;
    }
}

// Adds real files under folders.root(), since the import takes a path, and a loop over its
// batches.
class AdifImportTest : public LogTest {
protected:
    std::string write(std::string_view name, std::string_view text) {
        const auto path = folders.root() / name;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is used.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    // Runs the batches over the whole file, as the page does; answers their sum.
    AdifBatch import_all(Database& db, const std::string& path, bool dry_run, int* batches = nullptr) {
        AdifBatch sum;
        AdifBatchRequest request{path, 0, 0, dry_run, "DL1ABC", "JO62"};
        for (int n = 1;; ++n) {
            const auto batch = import_adif_batch(db, request);
            EXPECT_TRUE(batch.ok()) << batch.error().text;
            if (!batch.ok()) return sum;
            const AdifBatch& b = batch.value();
            sum.records += b.records;
            sum.fresh += b.fresh;
            sum.added += b.added;
            sum.bad_count += b.bad_count;
            sum.bad.insert(sum.bad.end(), b.bad.begin(), b.bad.end());
            for (const auto& [name, count] : b.unkept) sum.unkept[name] += count;
            sum.size = b.size;
            if (batches) *batches = n;
            // The second condition ends the loop when a batch makes no progress; otherwise the
            // same offset would be read forever.
            if (b.next >= b.size || b.next == request.offset) return sum;
            request.offset = b.next;
            // Carries the record count on, so that a bad record's index is its place in the file
            // and not in its batch.
            request.first_index += b.records;
        }
    }
};

// Stored times have milliseconds, ADIF has seconds: the program's own export adds nothing.
TEST_F(AdifImportTest, ReimportingTheExportAddsNothing) {
    Database db = open_log();
    // The export writes 12:24:56 and loses the 789 ms, so the record read back is earlier than the
    // stored contact and must still match it.
    QsoDto k1 = contact("K1ABC", "20m", 1'705'321'496'789, "FT4");
    k1.comment = "Grüße aus Köln";
    ASSERT_TRUE(insert_qso_if_new(db, k1).ok());
    ASSERT_TRUE(insert_qso_if_new(db, contact("W1AW", "40m", 1'705'321'500'001)).ok());
    const std::string path = write("export.adi", export_adif(db).value().text);
    const AdifBatch dry = import_all(db, path, true);
    EXPECT_EQ(dry.records, 2);
    EXPECT_EQ(dry.fresh, 0);
    EXPECT_EQ(import_all(db, path, false).added, 0);
    EXPECT_EQ(qso_count(db).value(), 2);
}

// Bad records are listed by their place in the file; the others go in, each new one once.
TEST_F(AdifImportTest, BadRecordsAreListedAndTheRestGoIn) {
    Database db = open_log();
    ASSERT_TRUE(insert_qso_if_new(db, contact("OLD1", "20m", 1'705'321'496'000)).ok());
    const std::string path =
        write("mixed.adi",
              "Written by another logger\n<ADIF_VER:5>3.1.4 <EOH>\n"
              "<CALL:4>OLD1 <QSO_DATE:8>20240115 <TIME_ON:6>122456 <BAND:3>20m <EOR>\n"
              "<CALL:4>NEW1 <QSO_DATE:8>20240115 <TIME_ON:6>122456 <BAND:3>20m <EOR>\n"
              "<CALL:4>BAD1 <QSO_DATE:8>20241399 <EOR>\n"
              "<CALL:4>NEW1 <QSO_DATE:8>20240115 <TIME_ON:6>122456 <BAND:3>20m <NAME:3>Bob <EOR>\n"
              "<CALL:4>BAD2 <QSO_DATE:8>20240115 <FREQ:20>12345678901234567890 <EOR>\n"
              "<CALL:4>NEW2 <QSO_DATE:8>20240116 <NAME:3>Ann <EOR>\n");
    const AdifBatch dry = import_all(db, path, true);
    // Bad records and repeats count as records too. Fresh are NEW1, once, and NEW2: OLD1 is in the
    // log already, and the dry run must notice the second NEW1 although it stores nothing.
    EXPECT_EQ(dry.records, 6);
    EXPECT_EQ(dry.fresh, 2);
    const AdifBatch done = import_all(db, path, false);
    EXPECT_EQ(done.added, 2);
    EXPECT_EQ(done.bad_count, 2);
    ASSERT_EQ(done.bad.size(), 2u);
    // Places count from 1 after the header: OLD1, NEW1, then BAD1 as the third.
    EXPECT_EQ(done.bad[0].index, 3);
    EXPECT_EQ(done.bad[0].call, "BAD1");
    EXPECT_EQ(done.bad[0].reason, "QSO_DATE 20241399 is not a date");
    EXPECT_EQ(done.bad[1].index, 5);
    // The two are the second NEW1 and NEW2, so a field of a repeated record is counted as well.
    EXPECT_EQ(done.unkept, (std::map<std::string, std::int64_t>{{"NAME", 2}}));
    EXPECT_EQ(qso_count(db).value(), 3);
}

// A file larger than a batch goes in whole, each batch starting where the one before ended,
// also when its lengths count characters.
TEST_F(AdifImportTest, ALargeCharacterCountedFileGoesInOverSeveralBatches) {
    Database db = open_log();
    std::string text = "<PROGRAMID:5>other<EOH>\n";
    // Two full batches and seven records more, hence the three batches expected below.
    const std::size_t count = kAdifBatchRecords * 2 + 7;
    for (std::size_t i = 0; i < count; ++i) {
        // The call's length is its digits plus 2 for DL. COMMENT:11 counts the ten characters of
        // the comment and the space after it; taken as bytes it would end inside the last word,
        // right after the ö.
        text += "<CALL:" + std::to_string(std::to_string(i).size() + 2) + ">DL" + std::to_string(i) +
                " <QSO_DATE:8>20240115 <TIME_ON:6>120000 <FREQ:5>7.074 <COMMENT:11>Grüße Köln <EOR>\n";
    }
    const std::string path = write("large.adi", text);
    int batches = 0;
    const AdifBatch done = import_all(db, path, false, &batches);
    EXPECT_EQ(batches, 3);
    EXPECT_EQ(done.records, static_cast<std::int64_t>(count));
    EXPECT_EQ(done.added, static_cast<std::int64_t>(count));
    EXPECT_EQ(done.bad_count, 0);
    // Record 10006 exists only when count is at least 10007, which needs kAdifBatchRecords to be
    // 5000 or more.
    const auto page =
        list_qsos(db, {.search = "DL10006", .limit = 5, .offset = 0, .sort = "time", .desc = true});
    ASSERT_TRUE(page.ok());
    ASSERT_EQ(page.value().rows.size(), 1u);
    EXPECT_EQ(page.value().rows[0].comment, "Grüße Köln");
    EXPECT_EQ(page.value().rows[0].band, "40m");
}

TEST_F(AdifImportTest, AFileThatCannotBeReadIsNamed) {
    Database db = open_log();
    const auto missing = import_adif_batch(db, {(folders.root() / "none.adi").string(), 0, 0, false, "", ""});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text, (folders.root() / "none.adi").string() + ": No such file or directory");
    // A folder does exist, so it gets a text of its own instead of the system's.
    const auto folder = import_adif_batch(db, {folders.root().string(), 0, 0, false, "", ""});
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().text, folders.root().string() + " is not a file");
}

}  // namespace
}  // namespace wyr::log
