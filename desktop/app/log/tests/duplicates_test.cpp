// The two duplicate rules of adding a contact.
#include "duplicates.hpp"

#include <gtest/gtest.h>

#include "log_queries.hpp"
#include "log_test_support.hpp"

namespace wyr::log {
namespace {

using testing::contact;
using testing::LogTest;

// nullopt: the rule without an occurrence number.
using Nth = std::optional<std::int64_t>;

// One row of the rule table: the contacts of in_log go into a fresh log, then added is offered
// once, and expect_added tells whether it must go in.
struct AddCase {
    const char* name;
    std::vector<QsoDto> in_log;
    QsoDto added;
    // Chooses the function under test: nullopt calls insert_qso_if_new, a number calls
    // insert_qso_nth.
    Nth nth;
    bool expect_added;
};

// Without a number, a contact is a duplicate when call, band and time match, whatever its mode or
// grid. With a number the mode counts too, and the contact goes in only while the log holds fewer
// than nth matching rows: with one K1ABC row there, nth 2 adds (1 < 2) and nth 1 does not. Calls
// are compared case-sensitively under both rules.
TEST_F(LogTest, DuplicateRules) {
    const QsoDto k1 = contact("K1ABC", "20m", 1000, "FT8");
    QsoDto other_grid = k1;
    other_grid.grid = "FN43";
    const AddCase cases[] = {
        {"same call band time", {k1}, k1, std::nullopt, false},
        {"another mode without nth", {k1}, contact("K1ABC", "20m", 1000, "FT4"), std::nullopt, false},
        {"another mode with nth 1", {k1}, contact("K1ABC", "20m", 1000, "FT4"), 1, true},
        {"another grid", {k1}, other_grid, std::nullopt, false},
        {"lower-case call", {k1}, contact("k1abc", "20m", 1000), std::nullopt, true},
        {"lower-case call with nth", {k1}, contact("k1abc", "20m", 1000), 1, true},
        {"another band", {k1}, contact("K1ABC", "40m", 1000), std::nullopt, true},
        {"another time", {k1}, contact("K1ABC", "20m", 1001), std::nullopt, true},
        {"nth 2 with one in the log", {k1}, k1, 2, true},
        {"nth 2 with two in the log", {k1, k1}, k1, 2, false},
        {"nth 1 with one in the log", {k1}, k1, 1, false},
        {"nth 0 counts as 1", {k1}, k1, 0, false},
        {"nth -5 counts as 1", {k1}, k1, -5, false},
        {"nth 0 into an empty log", {}, k1, 0, true},
        {"time and frequency 0",
         {},
         [] {
             // Zero is a value like any other here: a contact with time 0 and frequency 0 must
             // still be added.
             QsoDto q = contact("K1ABC", "20m", 0);
             q.freq_hz = 0;
             return q;
         }(),
         std::nullopt,
         true},
    };
    int run = 0;
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.name);
        // open_log uses log_path, so the path has to change before each open; otherwise the rows
        // of one case would count as duplicates in the next.
        log_path = folders.root() / ("log" + std::to_string(run++)) / "qso_log.sqlite3";
        Database db = open_log();
        // 99 is above any number of repeats in these cases, so identical contacts all go in; with
        // 1 the second k1 would be refused.
        for (const QsoDto& q : c.in_log) ASSERT_TRUE(insert_qso_nth(db, q, 99).ok());
        const auto added = c.nth ? insert_qso_nth(db, c.added, *c.nth) : insert_qso_if_new(db, c.added);
        ASSERT_TRUE(added.ok()) << added.error().text;
        EXPECT_EQ(added.value().has_value(), c.expect_added);
        EXPECT_EQ(qso_count(db).value(),
                  static_cast<std::int64_t>(c.in_log.size()) + (c.expect_added ? 1 : 0));
        // Holds for refused contacts as well as for added ones.
        EXPECT_FALSE(db.in_transaction());
    }
}

// The first pass adds at 0 < 1 and 1 < 2. On the second pass two rows are there, which is enough
// to refuse both numbers.
TEST_F(LogTest, AListLoadedTwiceAddsItsRepeatsOnceAndThenNothing) {
    Database db = open_log();
    const QsoDto twice = contact("K1ABC", "20m", 1000);
    EXPECT_TRUE(insert_qso_nth(db, twice, 1).value().has_value());
    EXPECT_TRUE(insert_qso_nth(db, twice, 2).value().has_value());
    EXPECT_FALSE(insert_qso_nth(db, twice, 1).value().has_value());
    EXPECT_FALSE(insert_qso_nth(db, twice, 2).value().has_value());
    EXPECT_EQ(qso_count(db).value(), 2);
}

// A list added in one call keeps the rule of adding its contacts one by one: the occurrence
// numbers count the log's rows, the list's own earlier rows included.
TEST_F(LogTest, AListAddedAtOnceAddsWhatOneByOneWould) {
    const QsoDto k1 = contact("K1ABC", "20m", 1000, "FT8");
    const QsoDto ft4 = contact("K1ABC", "20m", 1000, "FT4");
    const QsoDto w1 = contact("W1AW", "40m", 2000);
    const std::vector<QsoDto> list = {k1, k1, ft4, w1, k1};
    // Each number counts the contact's repeats so far in the list, per mode: the three k1 get 1, 2
    // and 3, while ft4 starts its own count at 1.
    const std::vector<std::int64_t> nths = {1, 2, 1, 1, 3};
    struct Case {
        const char* name;
        std::vector<QsoDto> in_log;
        std::int64_t expect_added;
    };
    // With one k1 in the log, only the k1 numbered 1 is refused, so four go in. With two ft4
    // there, only the list's ft4 is refused, since the other mode does not count towards k1.
    const Case cases[] = {
        {"an empty log", {}, 5},
        {"one of the repeats there", {k1}, 4},
        {"the whole list there", list, 0},
        {"another mode's twin there", {ft4, ft4}, 4},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two logs with the same starting rows, one for each way of adding. The run number goes up
        // only after the second path is built, so both belong to the same case.
        log_path = folders.root() / ("many" + std::to_string(run)) / "qso_log.sqlite3";
        Database at_once = open_log();
        log_path = folders.root() / ("one" + std::to_string(run++)) / "qso_log.sqlite3";
        Database one_by_one = open_log();
        std::int64_t added = 0;
        for (const QsoDto& q : c.in_log) {
            ASSERT_TRUE(insert_qso_nth(at_once, q, 99).ok());
            ASSERT_TRUE(insert_qso_nth(one_by_one, q, 99).ok());
        }
        for (std::size_t i = 0; i < list.size(); ++i) added += insert_qso_nth(one_by_one, list[i], nths[i]).value() ? 1 : 0;
        const auto many = insert_qsos_nth(at_once, list, nths);
        ASSERT_TRUE(many.ok()) << many.error().text;
        EXPECT_EQ(many.value(), c.expect_added);
        EXPECT_EQ(added, c.expect_added);
        EXPECT_EQ(qso_count(at_once).value(), qso_count(one_by_one).value());
    }
}

TEST_F(LogTest, AListThatFailsPartWayAddsNothing) {
    Database db = open_log();
    // The trigger refuses only the second of three contacts, so the first is already inserted when
    // the failure comes and has to be rolled back.
    testing::run_sql(db,
                     "CREATE TRIGGER refuse BEFORE INSERT ON qso_log WHEN NEW.call = 'BAD' "
                     "BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    const std::vector<QsoDto> list = {contact("K1ABC"), contact("BAD"), contact("W1AW")};
    const auto added = insert_qsos_nth(db, list, std::vector<std::int64_t>{1, 1, 1});
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error().text, "disk is full");
    EXPECT_EQ(qso_count(db).value(), 0);
    EXPECT_FALSE(db.in_transaction());
    // Three contacts with a single number are refused as a whole.
    EXPECT_FALSE(insert_qsos_nth(db, list, std::vector<std::int64_t>{1}).ok()) << "a number for each contact";
}

// The id 7 is ignored and the log gives its own, 1. Blanks around the call, its lower case, the
// negative time and the non-ASCII comment come back as they were given.
TEST_F(LogTest, TheRecordsIdentityIsNotKeptAndTheStoredValuesAreUnchanged) {
    Database db = open_log();
    QsoDto qso = contact(" k1abc ", "20m", -5);
    qso.id = 7;
    qso.comment = "ünïcode";
    const auto added = insert_qso_if_new(db, qso);
    ASSERT_EQ(added.value(), std::optional<std::int64_t>(1));
    const auto page = list_qsos(db, PageRequest{"", 10, 0});
    ASSERT_EQ(page.value().rows.size(), 1u);
    // With the identity set to the one the log gave, the whole record can be compared at once.
    qso.id = 1;
    EXPECT_EQ(page.value().rows[0], qso);
}

TEST_F(LogTest, AFailedInsertLeavesNoTransactionOpen) {
    Database db = open_log();
    // With no WHEN clause the trigger refuses every insert, so the single-contact path meets the
    // failure too.
    testing::run_sql(
        db, "CREATE TRIGGER refuse BEFORE INSERT ON qso_log BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    const auto added = insert_qso_if_new(db, contact("K1ABC"));
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error().text, "disk is full");
    EXPECT_FALSE(db.in_transaction());
}

}  // namespace
}  // namespace wyr::log
