// Pages, searches and orders of the log, the worked-before summary, the count and clearing.
#include "log_queries.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "duplicates.hpp"
#include "log_test_support.hpp"
#include "qso_database.hpp"

namespace wyr::log {
namespace {

using testing::contact;
using testing::LogTest;

// Checks what the log's listing, summary and clearing calls return for contacts stored with known
// times, grids and frequencies. Each test begins with an empty log in a fresh folder, fills it
// through `add` or a prepared inserter, and reads it back through the public queries. Identities
// follow the order of insertion and break ties between equal times, so the order of the `add`
// calls is part of most expectations. `calls` reduces a page to its call signs, which lets one
// vector check both which rows were found and their order.
class Listing : public LogTest {
protected:
    Database db = open_log();

    // The 99 lets a contact go in even when the log already holds the same one. A failed assertion
    // here leaves only this helper, not the test that called it.
    void add(QsoDto qso) { ASSERT_TRUE(insert_qso_nth(db, qso, 99).value().has_value()); }
    // `contact` gives each contact the same grid and frequency; this replaces both where a search,
    // sort or summary depends on them.
    QsoDto with(QsoDto qso, std::string grid, std::int64_t freq_hz = 14'074'000) {
        qso.grid = std::move(grid);
        qso.freq_hz = freq_hz;
        return qso;
    }
    std::vector<std::string> calls(const PageRequest& request) {
        const auto page = list_qsos(db, request);
        EXPECT_TRUE(page.ok()) << page.error().text;
        std::vector<std::string> out;
        for (const QsoDto& q : page.value().rows) out.push_back(q.call);
        return out;
    }
    std::int64_t total(const std::string& search) {
        // The total counts all matches and not the rows of the page, so a limit of 1 is enough.
        return list_qsos(db, PageRequest{search, 1, 0}).value().total;
    }
};

TEST_F(Listing, BoundsAreClampedAndTheNewestComesFirst) {
    // Times rise from 1000 to 1005, so C5 is the newest and C0 the oldest.
    for (int i = 0; i < 6; ++i) add(contact("C" + std::to_string(i), "20m", 1000 + i));
    const auto first = list_qsos(db, PageRequest{"", 1, 0});
    EXPECT_EQ(first.value().total, 6);
    EXPECT_EQ(calls({"", 1, 0}), std::vector<std::string>{"C5"});
    // Limits below one are raised to one, so 0 and -3 both give a single row.
    EXPECT_EQ(calls({"", 0, 0}).size(), 1u);
    EXPECT_EQ(calls({"", -3, 0}).size(), 1u);
    // A negative offset counts as zero: the page starts at C5 rather than failing.
    EXPECT_EQ(calls({"", 2, -7}), (std::vector<std::string>{"C5", "C4"}));
    EXPECT_TRUE(calls({"", 10, 100}).empty());
    EXPECT_EQ(list_qsos(db, PageRequest{"", 10, 100}).value().total, 6);
    EXPECT_EQ(calls({"", 10, 0, "time", false}).front(), "C0");
    // The total whether the page ends before its limit, fills it, or lies past the end.
    for (const auto& [limit, offset] : {std::pair{4, 3}, {3, 3}, {6, 0}, {10, 0}, {2, 5}, {1, 6}}) {
        SCOPED_TRACE(::testing::PrintToString(std::pair{limit, offset}));
        EXPECT_EQ(list_qsos(db, PageRequest{"", limit, offset}).value().total, 6);
        // Every call contains a C, so the search path must reach the same total of 6 as the plain
        // listing.
        EXPECT_EQ(list_qsos(db, PageRequest{"c", limit, offset}).value().total, 6);
    }
}

TEST_F(Listing, TheLargestPageHoldsFiveThousandRows) {
    QsoDto q = contact("K1ABC");
    Transaction transaction = Transaction::begin(db).value();
    QsoInserter inserter = QsoInserter::prepare(db).value();
    // Three rows more than the largest page, so the 5000 below comes from the cap and not from the
    // log running out. One transaction spares a commit for each row.
    for (int i = 0; i < 5003; ++i) {
        q.time_ms = i;
        ASSERT_TRUE(inserter.insert(q).ok());
    }
    ASSERT_TRUE(transaction.commit().ok());
    EXPECT_EQ(calls({"", 10000, 0}).size(), 5000u);
}

TEST_F(Listing, SearchFindsCallsGridsAndBands) {
    add(with(contact("DL1ABC", "20m", 1), "JO62"));
    add(with(contact("K1ABC", "40m", 2), "DL11"));
    add(with(contact("W20MX", "40m", 3), "EM10"));
    add(with(contact("K1XY", "20M", 4), "FN42"));
    add(with(contact("OH2BH", "15m", 5), "KP20"));
    struct Case {
        const char* search;
        std::vector<std::string> found;
    };
    // Searches are trimmed and ignore case. A call matches anywhere (20m finds W20MX), a grid only
    // from its start (KP finds KP20, P20 finds nothing), and the band is searched too. The
    // wildcards % and _ keep their LIKE meaning: K%1 finds a K with a 1 somewhere after it.
    const Case cases[] = {
        {"dl", {"K1ABC", "DL1ABC"}},
        {"20m", {"K1XY", "W20MX", "DL1ABC"}},
        {"20M", {"K1XY", "W20MX", "DL1ABC"}},
        {"  k1abc\t", {"K1ABC"}},
        {"%%", {"OH2BH", "K1XY", "W20MX", "K1ABC", "DL1ABC"}},
        {"__", {"OH2BH", "K1XY", "W20MX", "K1ABC", "DL1ABC"}},
        {"K%1", {"K1XY", "K1ABC"}},
        {"KP", {"OH2BH"}},
        {"P20", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        EXPECT_EQ(calls({c.search, 100, 0}), c.found);
        // The limit of 100 exceeds the five rows, so the page and the total must agree.
        EXPECT_EQ(total(c.search), static_cast<std::int64_t>(c.found.size()));
    }
}

// The search and the stored texts are upper-cased by one function, so letters outside ASCII
// match in either case.
TEST_F(Listing, CallsAndGridsOutsideAsciiMatchInEitherCase) {
    // SQLite's built-in LIKE folds only ASCII letters, so these matches depend on upper-casing
    // done outside it.
    add(with(contact("ÖH2ÄB", "20m", 1), "ÅB12"));
    add(with(contact("ÖH2ÄC", "20m", 2), "JO62"));
    EXPECT_EQ(calls({"öh2äb", 10, 0}), std::vector<std::string>{"ÖH2ÄB"});
    EXPECT_EQ(calls({"ÖH2Ä", 10, 0}), (std::vector<std::string>{"ÖH2ÄC", "ÖH2ÄB"}));
    EXPECT_EQ(calls({"åb", 10, 0}), std::vector<std::string>{"ÖH2ÄB"});
}

TEST_F(Listing, SortKeysAndTheirTieOrder) {
    add(with(contact("bravo", "20m", 100, "FT8"), "fn42", 14'074'000));
    add(with(contact("Alpha", "40m", 300, "FT4"), "JO62", 7'074'000));
    add(with(contact("charlie", "80m", 200, "FT8"), "AA00", 3'573'000));
    add(with(contact("ALPHA", "10m", 300, "FT8"), "ZZ99", 28'074'000));
    // Case is ignored, which makes Alpha and ALPHA a tie. Both have time 300, so the higher
    // identity, ALPHA, comes first.
    EXPECT_EQ(calls({"", 10, 0, "call", false}),
              (std::vector<std::string>{"ALPHA", "Alpha", "bravo", "charlie"}));
    EXPECT_EQ(calls({"", 10, 0, "grid", false}),
              (std::vector<std::string>{"charlie", "bravo", "Alpha", "ALPHA"}));
    // Bands follow frequency, not text: descending runs 28, 14, 7 and 3.5 MHz, where text order
    // would begin with 80m.
    EXPECT_EQ(calls({"", 10, 0, "band", true}),
              (std::vector<std::string>{"ALPHA", "bravo", "Alpha", "charlie"}));
    // Within FT8 the newest still comes first (300, 200, 100) although the mode itself ascends.
    EXPECT_EQ(calls({"", 10, 0, "mode", false}),
              (std::vector<std::string>{"Alpha", "ALPHA", "charlie", "bravo"}));
    // Same time: the higher identity first, in both directions.
    EXPECT_EQ(calls({"", 10, 0, "time", true}),
              (std::vector<std::string>{"ALPHA", "Alpha", "charlie", "bravo"}));
    EXPECT_EQ(calls({"", 10, 0, "time", false}),
              (std::vector<std::string>{"bravo", "charlie", "ALPHA", "Alpha"}));
    // Sort keys are matched exactly. The unknown key "Call" falls back to time order; a descending
    // call sort would have begun with charlie.
    EXPECT_EQ(calls({"", 10, 0, "Call", true}), calls({"", 10, 0, "time", true}));
}

TEST_F(Listing, AFailureWhileSteppingFailsThePageRatherThanShorteningIt) {
    for (int i = 0; i < 3; ++i) add(contact("K1ABC", "20m", i));
    // Identity 2 is the middle of three rows, so a reader that took an error for the end of the
    // rows could return a short page as a success.
    testing::fail_reading_row(db, 2);
    const auto page = list_qsos(db, PageRequest{"", 10, 0, "time", false});
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.error().text, "the disk went away");
    // The helper renamed the table and left a view in its place, so dropping the view leaves
    // nothing called qso_log and the query itself fails.
    testing::run_sql(db, "DROP VIEW qso_log");
    EXPECT_EQ(list_qsos(db, PageRequest{"", 10, 0}).error().text, "no such table: qso_log");
}

TEST_F(Listing, WorkedSummaryGroupsCaseAndGridSquares) {
    // The first two contacts share one entry: the call is compared in upper case, the grid is cut
    // to FN42, and the later time, 30, is kept. FN43 gets its own entry, and short or empty grids
    // stay as they are.
    add(with(contact("k1abc", "20m", 10), "FN42"));
    add(with(contact("K1ABC", "20m", 30), "fn42ab"));
    add(with(contact("K1ABC", "20m", 20), "FN43"));
    add(with(contact("K1ABC", "40m", 5), "FN"));
    add(with(contact("W1AW", "20m", 7), ""));
    auto summary = worked_summary(db).value();
    // Sorted here so that the comparison does not depend on the order in which the summary comes.
    std::sort(summary.begin(), summary.end(), [](const WorkedEntry& a, const WorkedEntry& b) {
        return std::tie(a.call, a.band, a.grid4) < std::tie(b.call, b.band, b.grid4);
    });
    const Json json = worked_summary_to_json(summary);
    EXPECT_EQ(json,
              Json::parse(R"([["K1ABC","20m","FN42",30],["K1ABC","20m","FN43",20],["K1ABC","40m","FN",5],
                                   ["W1AW","20m","",7]])"));
}

TEST_F(Listing, ClearingEmptiesTheLogButKeepsItsIdentityAndCounter) {
    EXPECT_EQ(worked_summary_to_json(worked_summary(db).value()), Json::array());
    EXPECT_EQ(clear_contacts(db).value(), 0);
    const std::string id = ensure_log_id(db).value();
    add(contact("K1ABC", "20m", 1));
    add(contact("K1ABC", "20m", 2));
    EXPECT_EQ(clear_contacts(db).value(), 2);
    EXPECT_EQ(qso_count(db).value(), 0);
    EXPECT_EQ(ensure_log_id(db).value(), id);
    // Identities 1 and 2 were used before the clearing, so the next contact gets 3 and not 1.
    EXPECT_EQ(insert_qso_if_new(db, contact("K1ABC")).value(), std::optional<std::int64_t>(3));
}

}  // namespace
}  // namespace wyr::log
