#pragma once
// Adding one contact under the log's two duplicate rules: a contact logged on the air is
// present when the log holds the same call, band and time; a contact loaded from a list is
// its n-th occurrence of call, band, time and mode there, and is added while the log holds
// fewer than n of them (so loading a list twice adds nothing, and true repeats are kept).
#include <cstdint>
#include <optional>
#include <span>

#include "qso_record.hpp"
#include "sqlite_db.hpp"
#include "wyr/result.hpp"

namespace wyr::log {

// The new row's identity, or none when the contact is present. The check and the insert
// run in one write transaction, so no other program's insert can come between them.
Result<std::optional<std::int64_t>> insert_qso_if_new(Database& db, const QsoDto& qso);
// The same with the occurrence rule; an n below 2 counts as 1.
Result<std::optional<std::int64_t>> insert_qso_nth(Database& db, const QsoDto& qso, std::int64_t n);

// The same for a list, in order and in one write transaction, so a downloaded logbook goes in
// with one save to disk rather than one per contact; `nths` holds each contact's occurrence
// number. The number added; a failure adds none.
Result<std::int64_t> insert_qsos_nth(Database& db, std::span<const QsoDto> qsos,
                                     std::span<const std::int64_t> nths);

// Whether the log holds a contact with this call, band and time (texts compared byte for byte).
Result<bool> contact_present(Database& db, const QsoDto& qso);
// Inserts records' twelve values, the statement prepared once for many.
class QsoInserter {
public:
    static Result<QsoInserter> prepare(Database& db);
    // The new row's identity.
    Result<std::int64_t> insert(const QsoDto& qso);

private:
    QsoInserter(Database& db, Statement statement) : db_(&db), statement_(std::move(statement)) {}
    Database* db_;
    Statement statement_;
};

// Whether the log already holds n (at least 1) contacts of a contact's call, band, time and
// mode, the statement prepared once for many.
class OccurrenceCounter {
public:
    static Result<OccurrenceCounter> prepare(Database& db);
    Result<bool> reached(const QsoDto& qso, std::int64_t n);

private:
    explicit OccurrenceCounter(Statement statement) : statement_(std::move(statement)) {}
    Statement statement_;
};

}  // namespace wyr::log
