#pragma once
// The QSO log's file: its layout (shared with the maker's other programs, so every name and
// meaning is a contract), the connection settings of the program's own log, the meta table
// and the log's identity.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sqlite_db.hpp"
#include "wyr/result.hpp"

namespace wyr::log {

inline constexpr std::chrono::milliseconds kOwnLogBusyTimeout{8000};
inline constexpr std::chrono::milliseconds kOtherLogBusyTimeout{5000};

// Opens (creating when missing) the program's own log: WAL journal, FULL synchronous,
// the tables and indexes, the later columns added to an older layout, the layout version
// checked (a newer program's log is refused). Failures: "{path}: {SQLite's text}" with the
// system's reason in brackets when it gave one, SQLite's "database is locked" alone, or the
// newer-layout sentence. `locked`, when given, is set when another program's
// lock outlasted the busy time-out.
Result<Database> open_qso_log(const std::filesystem::path& path,
                              std::chrono::milliseconds busy_timeout = kOwnLogBusyTimeout,
                              bool* locked = nullptr);

// Opens another log file read-only, never creating it. Failure: "{path}: {open failure}".
Result<Database> open_other_log(const std::filesystem::path& path,
                                std::chrono::milliseconds busy_timeout = kOtherLogBusyTimeout);

Result<std::optional<std::string>> read_meta(Database& db, std::string_view key);
Result<> write_meta(Database& db, std::string_view key, std::string_view value);

// The log's identity ("log_id"), made from 12 random bytes the first time; a stored value is
// answered as it stands, and one stored meanwhile by another program wins.
Result<std::string> ensure_log_id(Database& db);

// The column names of a table, in their order; none for a table that does not exist.
Result<std::vector<std::string>> table_columns(Database& db, std::string_view table);

// Whether one of the names equals `column`, letter case aside (as SQLite compares them).
bool has_column(const std::vector<std::string>& columns, std::string_view column);

}  // namespace wyr::log
