#pragma once
// Helpers of the QSO log's tests: logs in temporary folders, contacts, and plain SQL on a file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "qso_database.hpp"
#include "qso_record.hpp"
#include "sqlite_db.hpp"
#include "test_support.hpp"

namespace wyr::log::testing {

inline QsoDto contact(std::string call, std::string band = "20m", std::int64_t time_ms = 1'700'000'000'000,
                      std::string mode = "FT8") {
    QsoDto qso;
    qso.call = std::move(call);
    qso.grid = "FN42";
    qso.band = std::move(band);
    qso.mode = std::move(mode);
    qso.freq_hz = 14'074'000;
    qso.time_ms = time_ms;
    qso.rst_sent = "-10";
    qso.rst_rcvd = "-12";
    qso.comment = "";
    qso.my_call = "DL1ABC";
    qso.my_grid = "JO62";
    return qso;
}

// A plain connection (no layout work) for setting files up the way other programs leave them.
inline Database raw_connection(const std::filesystem::path& path) {
    auto opened =
        Database::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, std::chrono::milliseconds(1000));
    EXPECT_TRUE(opened.ok()) << opened.error().text;
    return std::move(opened).value();
}

inline void run_sql(Database& db, const std::string& sql) {
    const auto ran = db.exec(sql.c_str());
    ASSERT_TRUE(ran.ok()) << ran.error().text << " in " << sql;
}

inline void run_sql(const std::filesystem::path& path, const std::string& sql) {
    Database db = raw_connection(path);
    run_sql(db, sql);
}

inline std::int64_t integer_of(Database& db, const std::string& sql) {
    auto prepared = db.prepare(sql);
    EXPECT_TRUE(prepared.ok()) << prepared.error().text;
    Statement query = std::move(prepared).value();
    const auto value = query.single_integer();
    EXPECT_TRUE(value.ok()) << value.error().text;
    return value.ok() ? value.value() : -1;
}

inline std::string text_of(Database& db, const std::string& sql) {
    auto prepared = db.prepare(sql);
    EXPECT_TRUE(prepared.ok()) << prepared.error().text;
    Statement query = std::move(prepared).value();
    const auto row = query.step();
    EXPECT_TRUE(row.ok() && row.value()) << sql;
    return query.column_text(0);
}

// Turns qso_log into a view over the same rows whose reading fails at the row with identity
// `failing_id`, as a damaged page or a vanished disk fails in the middle of a query.
inline void fail_reading_row(Database& db, std::int64_t failing_id) {
    const auto fail = [](sqlite3_context* context, int, sqlite3_value** argv) {
        const auto limit = reinterpret_cast<std::intptr_t>(sqlite3_user_data(context));
        if (sqlite3_value_int64(argv[0]) == limit) {
            sqlite3_result_error(context, "the disk went away", -1);
        } else {
            sqlite3_result_value(context, argv[0]);
        }
    };
    sqlite3_create_function_v2(db.handle(), "fail_on_row", 1, SQLITE_UTF8,
                               reinterpret_cast<void*>(static_cast<std::intptr_t>(failing_id)), +fail,
                               nullptr, nullptr, nullptr);
    run_sql(db,
            "ALTER TABLE qso_log RENAME TO stored_log;"
            "CREATE VIEW qso_log AS SELECT fail_on_row(id) AS id, call, grid, band, mode, freq_hz, time_ms, "
            "rst_sent, rst_rcvd, state, power, comment, my_call, my_grid, time_off_ms FROM stored_log");
}

// A database made by one of the SQL scripts of tests/data.
inline std::filesystem::path fixture_log(const std::string& script, const std::filesystem::path& path) {
    const auto source = std::filesystem::path(__FILE__).parent_path() / "data" / (script + ".sql");
    std::ifstream in(source);
    EXPECT_TRUE(in) << source;
    const std::string sql{std::istreambuf_iterator<char>(in), {}};
    std::filesystem::create_directories(path.parent_path());
    run_sql(path, sql);
    return path;
}

// A log of the program's own layout in a fresh temporary home.
class LogTest : public ::testing::Test {
protected:
    wyr::testing::ScopedFolders folders;
    std::filesystem::path log_path = folders.root() / "log" / "qso_log.sqlite3";

    Database open_log() {
        auto opened = open_qso_log(log_path, std::chrono::milliseconds(500));
        EXPECT_TRUE(opened.ok()) << opened.error().text;
        return std::move(opened).value();
    }
};

}  // namespace wyr::log::testing
