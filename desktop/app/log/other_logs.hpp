#pragma once
// Other log databases of the log's own layout (the sibling program's, one the user picks,
// the program's older log): read read-only, compared with the open log, and taken over.
// Also the count of how many contacts of a parsed list the log lacks.
#include <cstdint>
#include <string>
#include <vector>

#include "qso_record.hpp"
#include "sqlite_db.hpp"
#include "wyr/result.hpp"

namespace wyr::log {

// Every contact of the other file's qso_log, oldest first (ties by its identity), each
// with identity 0. The file is opened read-only and never written. Column names are
// matched without regard to case; the three later columns may be missing. `after_id` > 0
// keeps only the rows whose identity is above it.
Result<QsoRows> read_other_log(const std::string& path, std::int64_t after_id = 0);

// The highest row identity of another log file (0 when it holds none).
Result<std::int64_t> highest_other_id(const std::string& path);

struct Preview {
    std::int64_t count = 0;
    // Distinct call, band and time keys of the other file that the log lacks.
    std::int64_t fresh = 0;
    std::int64_t skipped = 0;
};
Result<Preview> preview_other_log(Database& db, const std::string& path);

struct Merge {
    std::int64_t added = 0;
    std::int64_t skipped = 0;
};
// Adds the other file's contacts that the log lacks (the first of each call, band and
// time), all or none. The comparison runs before the write lock is taken, and the lock is
// held only for the insertion, so a program sharing the log is not held up by the reading.
// `after_id` as for read_other_log.
Result<Merge> merge_other_log(Database& db, const std::string& path, std::int64_t after_id = 0);

struct ContactKey {
    std::string call;
    std::string band;
    std::int64_t time_ms = 0;
    std::string mode;
    auto operator<=>(const ContactKey&) const = default;
};
// For each distinct key that occurs n times and matches m rows of the log: max(0, n - m).
Result<std::int64_t> count_new_contacts(Database& db, const std::vector<ContactKey>& items);

}  // namespace wyr::log
