// The sibling program's log found and read as ADIF, whatever its tables and columns are named.
#include "sibling_log.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "log_test_support.hpp"

namespace wyr::log {
namespace {

namespace fs = std::filesystem;
using testing::LogTest;

// Checks how another program's SQLite log is found, recognised and turned into ADIF text. Fixture
// databases go through dashboard_log_to_adif and the records are compared as whole strings, with
// the fixed header cut off by this helper. Files that are missing, damaged or without a fitting
// table must give their exact error text. The time, file ending and path rules are tested on their
// own, without a database.
std::string adif_of(const fs::path& path) {
    const auto adif = dashboard_log_to_adif(path.string());
    EXPECT_TRUE(adif.ok()) << adif.error().text;
    // substr throws if the text is shorter than the header, so a missing header does not pass
    // unseen.
    return adif.ok() ? adif.value().substr(kSiblingLogHeader.size()) : std::string();
}

TEST_F(LogTest, SiblingLogsAreReadByTheirColumnNames) {
    struct Case {
        const char* script;
        std::string records;
    };
    // The units case stores one frequency in three units, and all must come out as 14.074000 MHz.
    // A row without a usable time still gives a record, with its time fields left out.
    const Case cases[] = {
        {"sibling_two_tables",
         "<call:5>K1ABC<band:3>20m<mode:3>FT8<gridsquare:4>FN42<qso_date:8>20240115<time_on:4>0930<eor>\n"
         "<call:7>ÖH2ÄB<band:3>40m<qso_date:8>20240115<time_on:6>123456<eor>\n"},
        {"sibling_no_qso_name", "<call:6>FROM_A<eor>\n"},
        {"sibling_units_and_stamps",
         "<call:2>HZ<freq:9>14.074000<qso_date:8>20240115<time_on:6>122456<eor>\n"
         "<call:3>KHZ<freq:9>14.074000<qso_date:8>20240115<time_on:6>122456<eor>\n"
         "<call:3>MHZ<freq:9>14.074000<qso_date:8>20240115<time_on:6>123400<eor>\n"
         "<call:6>NOFREQ<qso_date:8>20240115<time_on:6>000000<eor>\n"
         "<call:6>NOTIME<eor>\n"},
        {"sibling_date_fallbacks",
         "<call:5>SHORT<qso_date:8>20240115<time_on:6>123400<eor>\n"
         "<call:7>NEITHER<eor>\n"
         "<call:6>NOTIME<qso_date:8>20240115<time_on:6>000000<eor>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const fs::path path =
            testing::fixture_log(c.script, folders.root() / (std::string(c.script) + ".sqlite3"));
        // The log belongs to another program, so reading it must not change the file; the time of
        // last change is compared to show that.
        const auto before = fs::last_write_time(path);
        EXPECT_EQ(adif_of(path), c.records);
        EXPECT_EQ(fs::last_write_time(path), before);
    }
    EXPECT_EQ(
        dashboard_log_to_adif(testing::fixture_log("sibling_no_qso_name", folders.root() / "x.db").string())
            .value()
            .substr(0, kSiblingLogHeader.size()),
        "Quorvane Dashboard log\n<eoh>\n");
}

TEST_F(LogTest, SiblingLogFailures) {
    const fs::path missing = folders.root() / "missing.sqlite3";
    EXPECT_EQ(dashboard_log_to_adif(missing.string()).error().text,
              missing.string() + ": unable to open database file: " + missing.string() +
                  " (No such file or directory)");
    // A failed reading must not leave an empty database behind, as a plain SQLite opening would.
    EXPECT_FALSE(fs::exists(missing));

    const fs::path text = folders.root() / "text.db";
    std::ofstream(text) << std::string(2048, 'x');
    EXPECT_EQ(dashboard_log_to_adif(text.string()).error().text, "file is not a database");

    const fs::path empty = folders.root() / "empty.db";
    // Setting user_version makes SQLite write a real database file that has no tables, so the list
    // in the error is empty.
    testing::run_sql(empty, "PRAGMA user_version = 1");
    EXPECT_EQ(dashboard_log_to_adif(empty.string()).error().text, "no QSO table found (tables: )");

    const fs::path no_call = folders.root() / "no_call.db";
    // A table named qso is not enough: without a column for the call it is refused, and both
    // tables are listed.
    testing::run_sql(no_call, "CREATE TABLE settings (k TEXT); CREATE TABLE qso (dx TEXT)");
    EXPECT_EQ(dashboard_log_to_adif(no_call.string()).error().text,
              "no QSO table found (tables: settings, qso)");
}

TEST(SiblingTimes, StampsAndDigitTexts) {
    struct Case {
        const char* text;
        std::optional<std::pair<std::string, std::string>> expected;
    };
    // Ten digits are read as seconds and thirteen as milliseconds: 1705321496 is 1496 seconds past
    // noon, so 12:24:56. Other texts are read by their digits, eight for the date and then the
    // time. A lone seconds digit is dropped, so 12:34:5 gives 123400, and 2024-1-5 has only six
    // digits and gives nothing.
    const Case cases[] = {
        {"1705321496", {{"20240115", "122456"}}},
        {"1705321496000", {{"20240115", "122456"}}},
        {" 2024-01-15 12:34 ", {{"20240115", "123400"}}},
        {"2024-01-15", {{"20240115", "000000"}}},
        {"2024-01-15T12:34:56Z", {{"20240115", "123456"}}},
        {"2024/01/15 12:34:5", {{"20240115", "123400"}}},
        {"999999999", {{"99999999", "000000"}}},
        {"2024-1-5", std::nullopt},
        {"", std::nullopt},
        {"1e300", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parse_dashboard_time(c.text);
        // Stops the case here if only one side has a value, so neither is read while empty below.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (parsed) EXPECT_EQ(std::make_pair(parsed->date, parsed->time), *c.expected);
    }
}

TEST(SiblingPaths, SqliteFilesByTheirEnding) {
    // Upper and lower case count alike, but only the last ending decides, and "db" without a dot
    // is no ending.
    for (const char* yes : {"C:\\Logs\\My.DB", "log.sqlite", "a/qso_log.SQLITE3"})
        EXPECT_TRUE(is_sqlite_path(yes)) << yes;
    for (const char* no : {"log.adi", "", "db", "x.sqlite3.bak"}) EXPECT_FALSE(is_sqlite_path(no)) << no;
}

TEST_F(LogTest, TheSiblingsLogIsFoundWhereItKeepsIt) {
    ::unsetenv("APPDATA");
    EXPECT_EQ(dashboard_log_path(), std::nullopt);
    const fs::path in_data = folders.data_home() / "com.pelnix.quorvanedashboard" / "qso_log.sqlite3";
    fs::create_directories(in_data.parent_path());
    // An empty file will do, since the search looks for the file and does not open it as a log.
    std::ofstream(in_data) << "";
    EXPECT_EQ(dashboard_log_path(), in_data.string());

    const fs::path roaming = folders.root() / "roaming";
    ::setenv("APPDATA", roaming.c_str(), 1);
    EXPECT_EQ(dashboard_log_path(), in_data.string()) << "a missing file under APPDATA is passed over";
    fs::create_directories(roaming / "com.pelnix.quorvanedashboard");
    std::ofstream(roaming / "com.pelnix.quorvanedashboard" / "qso_log.sqlite3") << "";
    // Once the file exists under APPDATA it goes before the one in the data home, which is still
    // there.
    EXPECT_EQ(dashboard_log_path(), (roaming / "com.pelnix.quorvanedashboard" / "qso_log.sqlite3").string());
    ::unsetenv("APPDATA");
}

}  // namespace
}  // namespace wyr::log
