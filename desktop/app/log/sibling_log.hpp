#pragma once
// The log of the maker's earlier program, Quorvane Dashboard, and any SQLite log of its
// kind: where it lies, and its contacts read as ADIF text, so the rest of the program
// treats it like an ADIF file. Its tables and columns are found by their names.
#include <optional>
#include <string>
#include <string_view>

#include "wyr/result.hpp"

namespace wyr::log {

inline constexpr std::string_view kSiblingLogHeader = "Quorvane Dashboard log\n<eoh>\n";

// The sibling program's log when it exists as a regular file: under %APPDATA% when that
// variable is set, else in the user's data folder (where this platform keeps roaming data).
std::optional<std::string> dashboard_log_path();

// Ends in ".sqlite3", ".sqlite" or ".db", letter case aside.
bool is_sqlite_path(std::string_view path);

// The contacts of the table that looks like a log (one with a call column, preferably one
// named like "qso"), as ADIF records; the file is opened read-only. Failures:
// "{path}: {error}", "no QSO table found (tables: ...)" or SQLite's text.
Result<std::string> dashboard_log_to_adif(const std::string& path);

struct AdifDateTime {
    std::string date;  // 8 digits
    std::string time;  // 6 digits
};
// A time stamp in seconds or milliseconds since 1970, or a text whose digits are a date and
// optionally a time ("2024-01-15 12:34").
std::optional<AdifDateTime> parse_dashboard_time(std::string_view text);

}  // namespace wyr::log
