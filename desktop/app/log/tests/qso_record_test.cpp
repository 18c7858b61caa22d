// The reading of rows that other programs may have written loosely.
#include "qso_record.hpp"

#include <gtest/gtest.h>

#include "log_queries.hpp"
#include "log_test_support.hpp"

namespace wyr::log {
namespace {

using testing::contact;
using testing::LogTest;
using testing::run_sql;

// Values that another program stored loosely: the harmless ones are taken over, the rest are
// counted as left out, never silently dropped.
TEST_F(LogTest, RowsOfLooseTypesAreTakenOverOrCounted) {
    Database db = open_log();
    run_sql(db,
            "INSERT INTO qso_log (call,grid,band,mode,freq_hz,time_ms,rst_sent,rst_rcvd,comment) VALUES "
            "('REAL',  'FN42','20m','FT8', 14074000.4, 10, '-1','-2', NULL),"
            "('NUMTXT','FN42','20m','FT8', '7074000',  20, '-1','-2', 'x'),"
            "('INTRST','FN42','20m','FT8', 7074000,    30, -5,  '-2', 'x'),"
            "('BADFQ', 'FN42','20m','FT8', 'abc',      40, '-1','-2', 'x'),"
            "('BLOB',  'FN42','20m','FT8', 7074000,    50, '-1','-2', x'00ff'),"
            "('BADUTF','FN42','20m','FT8', 7074000,    60, '-1', CAST(x'ff' AS TEXT), 'x')");
    // A table that another program made without NOT NULL holds NULL reports.
    run_sql(db, "CREATE TABLE loose AS SELECT * FROM qso_log WHERE 0");
    run_sql(
        db,
        "INSERT INTO loose (id,call,grid,band,mode,freq_hz,time_ms,rst_sent,rst_rcvd) VALUES "
        "(99,'NULLRST','FN42','20m','FT8',7074000,70,NULL,NULL), (100,NULL,'FN42','20m','FT8',1,80,'','')");
    const auto page = list_qsos(db, PageRequest{"", 100, 0, "time", false});
    ASSERT_TRUE(page.ok()) << page.error().text;
    EXPECT_EQ(page.value().total, 6);
    EXPECT_EQ(page.value().skipped, 3);
    ASSERT_EQ(page.value().rows.size(), 3u);
    EXPECT_EQ(page.value().rows[0].freq_hz, 14074000);
    EXPECT_EQ(page.value().rows[0].comment, "");
    EXPECT_EQ(page.value().rows[1].freq_hz, 7074000);
    EXPECT_EQ(page.value().rows[2].rst_sent, "-5");

    auto prepared = db.prepare(std::string("SELECT id, ") + kQsoValueColumns + " FROM loose ORDER BY id");
    Statement loose = std::move(prepared).value();
    const auto read = read_qso_rows(loose, true);
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read.value().rows.size(), 1u);
    EXPECT_EQ(read.value().rows[0].rst_sent, "");
    EXPECT_EQ(read.value().skipped, 1) << "a row without a call is left out";
}

}  // namespace
}  // namespace wyr::log
