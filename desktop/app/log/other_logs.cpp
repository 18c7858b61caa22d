/*
 * Finds which contacts of another log file the open log lacks, to count them or to copy them in.
 * Preview and merge share one path: read_other_log loads the file's rows into memory, then
 * missing_from_log filters them by call, band and time. Merge alone goes on to write, in one
 * transaction on the open log. count_new_contacts stands apart: it takes ready-made keys instead
 * of a file, compares the mode too and lets repeats count.
 */
#include "other_logs.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "duplicates.hpp"
#include "qso_database.hpp"

namespace wyr::log {
namespace {

constexpr const char* kRequiredColumns[] = {"call",    "grid",    "band",     "mode",
                                            "freq_hz", "time_ms", "rst_sent", "rst_rcvd"};
constexpr const char* kLaterColumns[] = {"comment", "my_call", "my_grid"};

using Key = std::tuple<std::string, std::string, std::int64_t>;

// The mode is not part of the key, so two records that differ only in mode count as one contact.
// The time must match to the millisecond: 1000 and 1001 are two keys.
Key key_of(const QsoDto& qso) {
    return {qso.call, qso.band, qso.time_ms};
}

// The existence question, prepared once and asked for many records.
class PresenceQuery {
public:
    static Result<PresenceQuery> prepare(Database& db) {
        auto prepared =
            db.prepare("SELECT EXISTS(SELECT 1 FROM qso_log WHERE call = ?1 AND band = ?2 AND time_ms = ?3)");
        if (!prepared.ok()) return prepared.error();
        return PresenceQuery(std::move(prepared).value());
    }
    Result<bool> present(const QsoDto& qso) {
        // The statement was stepped by the previous call, and SQLite refuses new bindings until it
        // is reset.
        statement_.reset();
        const auto exists =
            statement_.bind(1, qso.call).bind(2, qso.band).bind(3, qso.time_ms).single_integer();
        if (!exists.ok()) return exists.error();
        return exists.value() != 0;
    }

private:
    explicit PresenceQuery(Statement statement) : statement_(std::move(statement)) {}
    Statement statement_;
};

// The records of `rows` whose key the log lacks, each key once, in reading order.
Result<std::vector<const QsoDto*>> missing_from_log(Database& db, const std::vector<QsoDto>& rows) {
    WYR_TRY(auto query, PresenceQuery::prepare(db));
    PresenceQuery presence = std::move(query);
    std::set<Key> seen;
    // These point into `rows`, so the caller must keep that vector alive and unchanged while it
    // uses the result.
    std::vector<const QsoDto*> missing;
    for (const QsoDto& qso : rows) {
        if (!seen.insert(key_of(qso)).second) continue;
        WYR_TRY(const auto present, presence.present(qso));
        if (!present) missing.push_back(&qso);
    }
    return missing;
}

}  // namespace

Result<QsoRows> read_other_log(const std::string& path, std::int64_t after_id) {
    WYR_TRY(auto opened, open_other_log(path));
    Database other = std::move(opened);
    WYR_TRY(const auto columns, table_columns(other, "qso_log"));
    // A file without the table yields no columns at all, so it fails here on 'call', the first
    // name checked.
    for (const char* required : kRequiredColumns) {
        if (!has_column(columns, required)) {
            return Result<QsoRows>::failure(
                ErrorCode::invalid_argument,
                fmt::format("{} has no qso_log table with a '{}' column", path, required));
        }
    }
    // read_qso_rows gets the same column positions whatever the file's layout: a column the file
    // lacks is replaced by a constant, never left out.
    std::string select = "SELECT call, grid, band, mode, freq_hz, time_ms, rst_sent, rst_rcvd";
    for (const char* later : kLaterColumns) {
        // COALESCE is needed even where the column exists, since rows older than the column hold
        // NULL in it.
        select += has_column(columns, later) ? fmt::format(", COALESCE({},'')", later) : std::string(", ''");
    }
    select += has_column(columns, "time_off_ms") ? ", time_off_ms" : ", NULL";
    // With `after_id` 0 the first test is true for every row; with 40 the rows from identity 41 on
    // remain.
    select += " FROM qso_log WHERE ?1 <= 0 OR id > ?1 ORDER BY time_ms ASC, id ASC";
    WYR_TRY(auto prepared, other.prepare(select));
    Statement query = std::move(prepared);
    query.bind(1, after_id);
    return read_qso_rows(query, /*with_id=*/false);
}

Result<std::int64_t> highest_other_id(const std::string& path) {
    WYR_TRY(auto opened, open_other_log(path));
    Database other = std::move(opened);
    // MAX over an empty table gives one row holding NULL, which COALESCE turns into 0.
    WYR_TRY(auto prepared, other.prepare("SELECT COALESCE(MAX(id), 0) FROM qso_log"));
    Statement query = std::move(prepared);
    return query.single_integer();
}

Result<Preview> preview_other_log(Database& db, const std::string& path) {
    WYR_TRY(const auto read, read_other_log(path));
    WYR_TRY(const auto missing, missing_from_log(db, read.rows));
    // Five rows of which two share a key, with one other key already logged, give count 5 and
    // fresh 3.
    return Preview{static_cast<std::int64_t>(read.rows.size()), static_cast<std::int64_t>(missing.size()),
                   read.skipped};
}

Result<Merge> merge_other_log(Database& db, const std::string& path, std::int64_t after_id) {
    WYR_TRY(const auto read, read_other_log(path, after_id));
    WYR_TRY(const auto missing, missing_from_log(db, read.rows));
    Merge merge{0, read.skipped};
    // With nothing to add, the write lock is never asked for.
    if (missing.empty()) return merge;

    WYR_TRY(auto begun, Transaction::begin(db));
    Transaction transaction = std::move(begun);
    // Asked again under the write lock: another program may have logged some meanwhile.
    WYR_TRY(auto query, PresenceQuery::prepare(db));
    PresenceQuery presence = std::move(query);
    WYR_TRY(auto prepared, QsoInserter::prepare(db));
    QsoInserter inserter = std::move(prepared);
    // Each key occurs once in `missing`, so a row inserted here cannot make a later one look
    // present.
    for (const QsoDto* qso : missing) {
        WYR_TRY(const auto present, presence.present(*qso));
        if (present) continue;
        const auto inserted = inserter.insert(*qso);
        if (!inserted.ok()) return inserted.error();
        ++merge.added;
    }
    // The count is returned only after the commit succeeds; a failed commit yields its error
    // instead.
    if (auto committed = transaction.commit(); !committed.ok()) return committed.error();
    return merge;
}

Result<std::int64_t> count_new_contacts(Database& db, const std::vector<ContactKey>& items) {
    // Grouping equal keys means one query for each distinct key, however often it is listed.
    std::map<ContactKey, std::int64_t> occurrences;
    for (const ContactKey& item : items) ++occurrences[item];
    if (occurrences.empty()) return std::int64_t{0};
    WYR_TRY(auto prepared,
            db.prepare(
                "SELECT COUNT(*) FROM qso_log WHERE call = ?1 AND band = ?2 AND time_ms = ?3 AND mode = ?4"));
    Statement query = std::move(prepared);
    std::int64_t fresh = 0;
    for (const auto& [item, n] : occurrences) {
        query.reset();
        WYR_TRY(const auto held, query.bind(1, item.call)
                                     .bind(2, item.band)
                                     .bind(3, item.time_ms)
                                     .bind(4, item.mode)
                                     .single_integer());
        // A key listed 3 times and held once adds 2. One listed once and held 4 times adds 0, not
        // -3, which would cancel other keys' new contacts.
        fresh += std::max<std::int64_t>(0, n - held);
    }
    return fresh;
}

}  // namespace wyr::log
