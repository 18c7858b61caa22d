// The page's text files and the followed log file: names, folders, appending, and reading a
// file again only when it changed, a SQLite log's write-ahead file included.
#include "file_commands.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "files.hpp"
#include "sibling_log.hpp"
#include "test_support.hpp"

namespace wyr {
namespace {

namespace fs = std::filesystem;
using testing::ScopedFolders;

std::string file_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Sets the file's last write to seconds since 1970 (and ms within them).
void set_write_time(const fs::path& file, std::int64_t seconds, long ms = 0) {
    const struct timespec times[2] = {{seconds, ms * 1'000'000}, {seconds, ms * 1'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

class FileCommands : public ::testing::Test {
protected:
    ScopedFolders folders;
    fs::path contests() const { return folders.data_home() / kAppIdentifier / "contests"; }
};

TEST_F(FileCommands, OnlyPlainFileNamesAreWritten) {
    struct Case {
        const char* name;
        bool plain;
    };
    const Case cases[] = {
        {"", false},           {".hidden", false},     {"..", false},          {"a/b.adi", false},
        {"a\\b.adi", false},   {"c:log.adi", false},   {"/etc/passwd", false}, {"contest log.adi", true},
        {"my..log.adi", true}, {"wyr-2024.adi", true}, {"ÄÖ log", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_plain_file_name(c.name), c.plain);
        const auto written = write_data_file(c.name, "x", std::nullopt, false);
        if (c.plain) {
            ASSERT_TRUE(written.ok()) << written.error().text;
            EXPECT_EQ(written.value(), contests() / c.name);
            EXPECT_EQ(file_text(written.value()), "x");
        } else {
            ASSERT_FALSE(written.ok());
            EXPECT_EQ(written.error().text, "invalid file name");
        }
    }
    EXPECT_FALSE(fs::exists(folders.root() / "etc"));
}

TEST_F(FileCommands, ABlankOrMissingFolderMeansTheContestsFolderAndAGivenOneIsTrimmedAndCreated) {
    const fs::path chosen = folders.root() / "exports" / "2024";
    struct Case {
        std::optional<std::string> dir;
        fs::path folder;
    };
    const Case cases[] = {
        {std::nullopt, contests()},
        {"", contests()},
        {" \t\n ", contests()},
        {"  " + chosen.string() + " ", chosen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir.value_or("(none)"));
        const auto written = write_data_file("log.adi", "text", c.dir, false);
        ASSERT_TRUE(written.ok()) << written.error().text;
        EXPECT_EQ(written.value(), c.folder / "log.adi");
        EXPECT_EQ(file_text(c.folder / "log.adi"), "text");
    }
}

TEST_F(FileCommands, WritingReplacesOrAppendsExactlyTheTextAndAppendCreatesAMissingFile) {
    const fs::path dir = folders.root() / "out";
    const auto first = write_data_file("run.adi", "header\r\n", dir.string(), /*append=*/true);
    ASSERT_TRUE(first.ok()) << first.error().text;
    EXPECT_EQ(file_text(first.value()), "header\r\n");
    ASSERT_TRUE(write_data_file("run.adi", "<call:4>K1AB <eor>\r\n", dir.string(), true).ok());
    EXPECT_EQ(file_text(first.value()), "header\r\n<call:4>K1AB <eor>\r\n");
    ASSERT_TRUE(write_data_file("run.adi", "new", dir.string(), false).ok());
    EXPECT_EQ(file_text(first.value()), "new");
    ASSERT_TRUE(write_data_file("run.adi", "", dir.string(), false).ok());
    EXPECT_EQ(file_text(first.value()), "");
}

TEST_F(FileCommands, AFolderOrFileThatCannotBeWrittenAnswersTheSystemsText) {
    std::ofstream(folders.root() / "plain") << "a file, not a folder";
    const auto into_file = write_data_file("x.adi", "x", (folders.root() / "plain").string(), false);
    ASSERT_FALSE(into_file.ok());
    EXPECT_EQ(into_file.error().text, std::make_error_code(std::errc::not_a_directory).message());
    fs::create_directories(folders.root() / "taken" / "x.adi");
    const auto over_folder = write_data_file("x.adi", "x", (folders.root() / "taken").string(), false);
    ASSERT_FALSE(over_folder.ok());
    EXPECT_EQ(over_folder.error().text, std::make_error_code(std::errc::is_a_directory).message());
}

TEST_F(FileCommands, AnUnchangedFileIsReadOnceAndThenAnsweredUnchanged) {
    const fs::path file = folders.root() / "other.adi";
    std::ofstream(file) << "<call:5>DL1AB<eor>";
    set_write_time(file, 1'700'000'000, 123);
    const auto first = read_log_file(file.string(), std::nullopt);
    ASSERT_TRUE(first.ok()) << first.error().text;
    EXPECT_TRUE(first.value().changed);
    EXPECT_EQ(first.value().mtime_ms, 1'700'000'000'123u);
    EXPECT_EQ(first.value().content, "<call:5>DL1AB<eor>");

    const auto again = read_log_file(file.string(), first.value().mtime_ms);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again.value().changed);
    EXPECT_EQ(again.value().mtime_ms, first.value().mtime_ms);
    EXPECT_EQ(again.value().content, "");

    // Equality, not order: a file set back to an older copy is a change too.
    set_write_time(file, 1'600'000'000);
    const auto older = read_log_file(file.string(), first.value().mtime_ms);
    ASSERT_TRUE(older.ok());
    EXPECT_TRUE(older.value().changed);
    EXPECT_EQ(older.value().mtime_ms, 1'600'000'000'000u);
    EXPECT_EQ(older.value().content, "<call:5>DL1AB<eor>");

    set_write_time(file, -5);
    EXPECT_EQ(read_log_file(file.string(), std::nullopt).value().mtime_ms, 0u) << "before 1970";
}

TEST_F(FileCommands, InvalidUtf8IsReplacedAndAMissingFileNamesItsPath) {
    const fs::path file = folders.root() / "latin1.adi";
    std::ofstream(file, std::ios::binary) << "<call:4>K1AB<name:4>J\xF6rg<eor>";
    EXPECT_EQ(read_log_file(file.string(), std::nullopt).value().content,
              "<call:4>K1AB<name:4>J\xEF\xBF\xBDrg<eor>");

    const fs::path missing = folders.root() / "gone.adi";
    const auto read = read_log_file(missing.string(), std::nullopt);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().text,
              missing.string() + ": " + std::make_error_code(std::errc::no_such_file_or_directory).message());
}

// The path written with %APPDATA%, as the program's earlier home wrote it, reads the file in
// this platform's data home; with APPDATA set it follows the variable.
TEST_F(FileCommands, EnvironmentVariablesInThePathAreExpandedAndAnErrorNamesTheExpandedPath) {
    ::unsetenv("APPDATA");
    ::setenv("QV_TEST_LOGS", (folders.root() / "logs").c_str(), 1);
    fs::create_directories(folders.data_home() / "other");
    fs::create_directories(folders.root() / "logs");
    std::ofstream(folders.data_home() / "other" / "log.adi") << "in the data home";
    std::ofstream(folders.root() / "logs" / "log.adi") << "in QV_TEST_LOGS";
    EXPECT_EQ(expand_env_vars("%APPDATA%/other"), (folders.data_home() / "other").string());
    EXPECT_EQ(read_log_file("%APPDATA%/other/log.adi", std::nullopt).value().content, "in the data home");
    EXPECT_EQ(read_log_file("%QV_TEST_LOGS%/log.adi", std::nullopt).value().content, "in QV_TEST_LOGS");
    EXPECT_EQ(read_log_file("%APPDATA%/none.adi", std::nullopt).error().text,
              (folders.data_home() / "none.adi").string() + ": " +
                  std::make_error_code(std::errc::no_such_file_or_directory).message());

    const fs::path roaming = folders.root() / "roaming";
    fs::create_directories(roaming / "other");
    std::ofstream(roaming / "other" / "log.adi") << "under APPDATA";
    ::setenv("APPDATA", roaming.c_str(), 1);
    EXPECT_EQ(read_log_file("%APPDATA%/other/log.adi", std::nullopt).value().content, "under APPDATA");
    ::unsetenv("APPDATA");
    ::unsetenv("QV_TEST_LOGS");
}

void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
}

// The sibling program keeps its log open in write-ahead mode: a contact it just logged is in
// the "-wal" file while the main file still has its old time.
TEST_F(FileCommands, ASqliteLogIsReadAsAdifAndItsWriteAheadFileTimeCounts) {
    const fs::path file = folders.root() / "qso_log.SQLite3";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    exec(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
             "CREATE TABLE qso_log (call TEXT, band TEXT, mode TEXT);");
    exec(db, "PRAGMA wal_checkpoint(TRUNCATE);");
    set_write_time(file, 1'600'000'000);
    exec(db, "INSERT INTO qso_log VALUES ('JA1XYZ', '20m', 'FT8');");
    set_write_time(fs::path(file.string() + "-wal"), 1'700'000'000, 500);

    const auto read = read_log_file(file.string(), std::nullopt);
    ASSERT_TRUE(read.ok()) << read.error().text;
    EXPECT_EQ(read.value().mtime_ms, 1'700'000'000'500u);
    EXPECT_EQ(read.value().content,
              std::string(log::kSiblingLogHeader) + "<call:6>JA1XYZ<band:3>20m<mode:3>FT8<eor>\n");
    EXPECT_FALSE(read_log_file(file.string(), 1'700'000'000'500u).value().changed);
    sqlite3_close(db);

    // A "-wal" file older than the main file leaves the main file's time.
    const fs::path other = folders.root() / "old_wal.db";
    ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
    exec(db, "CREATE TABLE qso (call TEXT);");
    sqlite3_close(db);
    std::ofstream(other.string() + "-wal");
    set_write_time(other, 1'700'000'000);
    set_write_time(fs::path(other.string() + "-wal"), 1'600'000'000);
    EXPECT_EQ(read_log_file(other.string(), std::nullopt).value().mtime_ms, 1'700'000'000'000u);

    // Not a log database: the conversion's text is the failure.
    const fs::path broken = folders.root() / "broken.db";
    std::ofstream(broken) << "not a database at all, just some text long enough";
    const auto failed = read_log_file(broken.string(), std::nullopt);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().text, log::dashboard_log_to_adif(broken.string()).error().text);
}

}  // namespace
}  // namespace wyr
