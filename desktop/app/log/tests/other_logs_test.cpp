// Other logs of the log's layout: read read-only, previewed, imported all or none, and the
// count of a parsed list's new contacts.
#include "other_logs.hpp"

#include <gtest/gtest.h>

#include "duplicates.hpp"
#include "log_queries.hpp"
#include "log_test_support.hpp"

namespace wyr::log {
namespace {

namespace fs = std::filesystem;
using testing::contact;
using testing::LogTest;
using testing::run_sql;

// Checks that another log can be read without being changed, and that importing it adds just the
// contacts the open log lacks. Tests build a second file, either from an SQL script or through the
// program's own layout, then pass its path to the read, preview or merge call together with the
// open log. Preview and merge are run on the same file so that the promised number can be held
// against what is added. The last test checks the counting rule for parsed lists, which treats
// repeats and modes differently from an import.
std::vector<std::string> calls_of(const QsoRows& read) {
    std::vector<std::string> calls;
    for (const QsoDto& q : read.rows) calls.push_back(q.call);
    return calls;
}

// `db` is the log that receives imports; `other_path` lies in a folder of its own, so the two
// files never meet unless a test passes `log_path` on purpose.
class OtherLogs : public LogTest {
protected:
    Database db = open_log();
    fs::path other_path = folders.root() / "other" / "qso_log.sqlite3";

    // Another log of the program's own layout holding these contacts.
    fs::path other_log(const std::vector<QsoDto>& contacts) {
        // The connection lives only inside this function, so the tests read a file that no writer
        // still has open. A second call adds to the same file rather than starting a new one.
        Database other = open_qso_log(other_path).value();
        // The 99 lets repeated contacts be stored, which the preview test needs.
        for (const QsoDto& q : contacts) EXPECT_TRUE(insert_qso_nth(other, q, 99).ok());
        return other_path;
    }
};

TEST_F(OtherLogs, AnOlderLayoutIsReadInTimeThenIdentityOrderWithoutBeingWritten) {
    const fs::path path = testing::fixture_log("older_layout", other_path);
    // Taken after the script has run, so a later change could come only from the read.
    const auto before = fs::last_write_time(path);
    const auto read = read_other_log(path.string());
    ASSERT_TRUE(read.ok()) << read.error().text;
    // SAME_B precedes SAME_A because equal times fall back to the identity, not to the call.
    EXPECT_EQ(calls_of(read.value()), (std::vector<std::string>{"FIRST", "SAME_B", "SAME_A", "LATE"}));
    for (const QsoDto& q : read.value().rows) {
        // Identities belong to the file they came from, so they are not carried over; columns the
        // older layout lacks read as empty text.
        EXPECT_EQ(q.id, 0);
        EXPECT_EQ(q.comment + q.my_call + q.my_grid, "");
    }
    EXPECT_EQ(fs::last_write_time(path), before);
    // Switching the file to write-ahead logging would have left this file behind.
    EXPECT_FALSE(fs::exists(path.string() + "-wal"));
}

// SQLite leaves its (empty) shared-memory and log files beside a write-ahead log that a
// read-only connection opened; the database itself is not written.
TEST_F(OtherLogs, ALogInWriteAheadModeIsReadWithoutTheDatabaseBeingWritten) {
    const fs::path path = other_log({contact("K1ABC")});
    const auto before = fs::last_write_time(path);
    const auto size = fs::file_size(path);
    const auto read = read_other_log(path.string());
    ASSERT_TRUE(read.ok()) << read.error().text;
    EXPECT_EQ(read.value().rows.size(), 1u);
    EXPECT_EQ(fs::last_write_time(path), before);
    EXPECT_EQ(fs::file_size(path), size);
    EXPECT_EQ(fs::file_size(path.string() + "-wal"), 0u);
}

TEST_F(OtherLogs, LooseTypesAndUpperCaseColumnsAreReadAndUnreadableRowsCounted) {
    const auto read = read_other_log(testing::fixture_log("loose_types", other_path).string());
    ASSERT_TRUE(read.ok()) << read.error().text;
    EXPECT_EQ(calls_of(read.value()), (std::vector<std::string>{"REAL", "FINE"}));
    EXPECT_EQ(read.value().rows[0].freq_hz, 14'074'000);
    EXPECT_EQ(read.value().rows[0].rst_sent, "");
    EXPECT_EQ(read.value().rows[1].comment, "ok");
    // Unreadable rows are left out and counted, and the rest of the log is still returned.
    EXPECT_EQ(read.value().skipped, 2);
}

TEST_F(OtherLogs, FilesThatAreNotSuchLogsFailNamingWhy) {
    struct Case {
        const char* name;
        const char* sql;
        const char* error;  // after the path
    };
    // The message names the first missing column only: with grid and mode both absent it names
    // grid. A file without the table is reported as lacking call.
    const Case cases[] = {
        {"no table", "CREATE TABLE other (x)", " has no qso_log table with a 'call' column"},
        {"no rst_rcvd", "CREATE TABLE qso_log (id, call, grid, band, mode, freq_hz, time_ms, rst_sent)",
         " has no qso_log table with a 'rst_rcvd' column"},
        {"no grid nor mode", "CREATE TABLE qso_log (id, call, band, freq_hz, time_ms, rst_sent, rst_rcvd)",
         " has no qso_log table with a 'grid' column"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folders.root() / (std::string(c.name) + ".db");
        run_sql(path, c.sql);
        EXPECT_EQ(read_other_log(path.string()).error().text, path.string() + c.error);
    }
    const fs::path no_id = folders.root() / "no_id.db";
    run_sql(no_id, "CREATE TABLE qso_log (call, grid, band, mode, freq_hz, time_ms, rst_sent, rst_rcvd)");
    // The identity is not among the columns checked beforehand, so its absence surfaces as
    // SQLite's own error, without the path.
    EXPECT_EQ(read_other_log(no_id.string()).error().text, "no such column: id");
    const fs::path missing = folders.root() / "missing.sqlite3";
    EXPECT_EQ(read_other_log(missing.string()).error().text,
              missing.string() + ": unable to open database file: " + missing.string() +
                  " (No such file or directory)");
    // Reading must not create an empty database where none was.
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(OtherLogs, PreviewCountsDistinctNewKeys) {
    ASSERT_TRUE(insert_qso_if_new(db, contact("K1ABC", "20m", 1)).ok());
    QsoDto other_mode_and_grid = contact("K1ABC", "20m", 1, "FT4");
    // An import compares call, band and time. A different mode and grid therefore do not make this
    // contact new, while k1abc is new because case counts. With W1AW counted once despite its
    // repeat, 2 of the 4 rows are fresh.
    other_mode_and_grid.grid = "EM10";
    const fs::path path = other_log({other_mode_and_grid, contact("W1AW", "20m", 2),
                                     contact("W1AW", "20m", 2), contact("k1abc", "20m", 1)});
    const auto preview = preview_other_log(db, path.string());
    ASSERT_TRUE(preview.ok()) << preview.error().text;
    EXPECT_EQ(preview.value().count, 4);
    EXPECT_EQ(preview.value().fresh, 2);

    const auto merged = merge_other_log(db, path.string());
    ASSERT_TRUE(merged.ok()) << merged.error().text;
    EXPECT_EQ(merged.value().added, 2);
    EXPECT_EQ(qso_count(db).value(), 3);
    // Rows go in in reading order (the lower-case call, then the first of the repeated key);
    // a time sort lists equal times with the higher identity first.
    const auto page = list_qsos(db, PageRequest{"", 10, 0, "time", false});
    EXPECT_EQ(page.value().rows[0].call, "k1abc");
    EXPECT_EQ(page.value().rows[0].id, 2);
    EXPECT_EQ(page.value().rows[2].call, "W1AW");
    // After the first import all keys are present, so repeating it adds nothing.
    EXPECT_EQ(merge_other_log(db, path.string()).value().added, 0);
}

TEST_F(OtherLogs, TheOpenLogReadAsAnotherGivesNothingNew) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(insert_qso_if_new(db, contact("K1ABC", "20m", i)).ok());
    // The log is read through a second connection while `db` has it open.
    const auto preview = preview_other_log(db, log_path.string());
    EXPECT_EQ(preview.value().count, 3);
    EXPECT_EQ(preview.value().fresh, 0);
    EXPECT_EQ(merge_other_log(db, log_path.string()).value().added, 0);
}

TEST_F(OtherLogs, AnEmptyOtherLogAddsNothingAndAFailedImportAddsNothingAtAll) {
    const fs::path path = other_log({});
    EXPECT_EQ(preview_other_log(db, path.string()).value().count, 0);
    EXPECT_EQ(merge_other_log(db, path.string()).value().added, 0);

    other_log({contact("A", "20m", 1), contact("B", "20m", 2), contact("C", "20m", 3)});
    // The trigger fires on the third row, after A and B have gone in. ABORT undoes only the
    // failing statement, so the count of 0 shows that the import rolled back its whole
    // transaction.
    run_sql(db,
            "CREATE TRIGGER third BEFORE INSERT ON qso_log WHEN NEW.call = 'C' "
            "BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    const auto merged = merge_other_log(db, path.string());
    ASSERT_FALSE(merged.ok());
    EXPECT_EQ(merged.error().text, "disk is full");
    EXPECT_EQ(qso_count(db).value(), 0);
    // A transaction left open would keep the write lock and make the next BEGIN fail.
    EXPECT_FALSE(db.in_transaction());
}

TEST_F(OtherLogs, CountOfNewContactsFollowsTheOccurrenceRule) {
    const ContactKey ft8{"K1ABC", "20m", 5, "FT8"};
    struct Case {
        const char* name;
        std::vector<QsoDto> in_log;
        std::vector<ContactKey> items;
        std::int64_t fresh;
    };
    // The n-th equal item is new when the log holds fewer than n of them: two items against one
    // stored contact leave 1. Unlike in an import, the mode is part of the key, so a stored FT4
    // contact matches neither FT8 item. Case counts here as well.
    const Case cases[] = {
        {"two items, one in the log", {contact("K1ABC", "20m", 5, "FT8")}, {ft8, ft8}, 1},
        {"two items, none in the log", {}, {ft8, ft8}, 2},
        {"two items, the log has FT4", {contact("K1ABC", "20m", 5, "FT4")}, {ft8, ft8}, 2},
        {"lower-case item", {contact("K1ABC", "20m", 5, "FT8")}, {{"k1abc", "20m", 5, "FT8"}}, 1},
        {"no items", {contact("K1ABC")}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one log, so each must start from an empty one.
        ASSERT_TRUE(clear_contacts(db).ok());
        for (const QsoDto& q : c.in_log) ASSERT_TRUE(insert_qso_nth(db, q, 99).ok());
        EXPECT_EQ(count_new_contacts(db, c.items).value(), c.fresh);
    }
}

}  // namespace
}  // namespace wyr::log
