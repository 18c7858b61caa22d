#pragma once
// Copies of the log in a folder apart from the log's own, so deleting one does not delete
// the other: one a UTC day (the newest few kept) and manual ones that are never deleted.
// Each is a complete, compacted database written while the log stays open.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "sqlite_db.hpp"
#include "wyr/result.hpp"

namespace wyr::log {

inline constexpr int kDailyBackupsKept = 14;

// "Backups" in the shared documents folder.
Result<std::filesystem::path> backup_dir();

// Writes a compacted copy of the connected database to `target`, creating its folder; an
// existing, non-empty target is refused by SQLite.
Result<> vacuum_into(Database& db, const std::filesystem::path& target);

// Names of daily copies ("qso_log_*.sqlite3"), the set that the rotation trims.
bool is_backup_file_name(std::string_view name);

// The day's copy "qso_log_YYYY-MM-DD.sqlite3" of `now_ms`'s UTC date unless it exists, then
// the rotation down to `keep` (at least 1) daily copies. An empty log makes no copy and
// deletes nothing. Answers the copy made, if any.
Result<std::optional<std::filesystem::path>> backup_daily(Database& db, const std::filesystem::path& folder,
                                                          std::int64_t now_ms, int keep = kDailyBackupsKept);

// How many manual copies one second can take; more fail.
inline constexpr int kManualCopiesPerSecond = 1000;

// "manual_qso_log_{seconds}.sqlite3" of `now_ms` (0 before 1970), or when that is taken
// "manual_qso_log_{seconds}_{n}.sqlite3" with the lowest free n from 2.
Result<std::filesystem::path> backup_manual(Database& db, const std::filesystem::path& folder,
                                            std::int64_t now_ms);

// The UTC day number of a time, for telling when a new day's copy is due.
std::int64_t utc_day(std::int64_t unix_ms);

}  // namespace wyr::log
