/*
 * Each addition checks for the contact and inserts it inside one write transaction, with the
 * commit as the last step, so an earlier return leaves without committing. Single contacts pass
 * their rule to a shared helper as a callable; a list runs one counter and one inserter over all
 * its contacts.
 */
#include "duplicates.hpp"

namespace wyr::log {
namespace {

using Added = Result<std::optional<std::int64_t>>;

// Runs `present` and, when it says no, the insert, inside one write transaction.
template <class Check>
Added insert_unless(Database& db, const QsoDto& qso, Check present) {
    WYR_TRY(auto transaction, Transaction::begin(db));
    Transaction open = std::move(transaction);
    const Result<bool> found = present();
    if (!found.ok()) return found.error();
    if (found.value()) return std::optional<std::int64_t>();
    // Prepared only once the check has said no, so a contact already present costs no insert
    // statement.
    WYR_TRY(auto inserter, QsoInserter::prepare(db));
    WYR_TRY(const auto inserted, std::move(inserter).insert(qso));
    if (auto committed = open.commit(); !committed.ok()) return committed.error();
    return std::optional<std::int64_t>(inserted);
}

}  // namespace

// The mode is not compared: the same call, band and millisecond in another mode still counts as
// present.
Result<bool> contact_present(Database& db, const QsoDto& qso) {
    auto prepared =
        db.prepare("SELECT EXISTS(SELECT 1 FROM qso_log WHERE call = ?1 AND band = ?2 AND time_ms = ?3)");
    if (!prepared.ok()) return prepared.error();
    Statement query = std::move(prepared).value();
    WYR_TRY(const auto exists,
            query.bind(1, qso.call).bind(2, qso.band).bind(3, qso.time_ms).single_integer());
    return exists != 0;
}

Result<QsoInserter> QsoInserter::prepare(Database& db) {
    WYR_TRY(auto prepared,
            db.prepare(
                "INSERT INTO qso_log (call, grid, band, mode, freq_hz, time_ms, rst_sent, rst_rcvd, comment, "
                "my_call, my_grid, time_off_ms) "
                "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12)"));
    return QsoInserter(db, std::move(prepared));
}

Result<std::int64_t> QsoInserter::insert(const QsoDto& qso) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the reset
    // must come first for the statement to serve many contacts.
    statement_.reset();
    bind_qso_values(statement_, qso);
    if (auto ran = statement_.run(); !ran.ok()) return ran.error();
    // The rowid belongs to the connection, so it is read before another insert there can replace
    // it.
    return db_->last_insert_rowid();
}

Result<OccurrenceCounter> OccurrenceCounter::prepare(Database& db) {
    WYR_TRY(auto prepared,
            db.prepare("SELECT COUNT(*) FROM qso_log WHERE call = ?1 AND band = ?2 AND time_ms = ?3 AND mode = ?4"));
    return OccurrenceCounter(std::move(prepared));
}

Result<bool> OccurrenceCounter::reached(const QsoDto& qso, std::int64_t n) {
    // With n = 3 and two held, 2 >= 3 is false and the contact is still wanted; n = 0 or a
    // negative n is treated as 1.
    const std::int64_t limit = n >= 2 ? n : 1;
    statement_.reset();
    WYR_TRY(const auto held,
            statement_.bind(1, qso.call).bind(2, qso.band).bind(3, qso.time_ms).bind(4, qso.mode).single_integer());
    return held >= limit;
}

Added insert_qso_if_new(Database& db, const QsoDto& qso) {
    return insert_unless(db, qso, [&] { return contact_present(db, qso); });
}

Added insert_qso_nth(Database& db, const QsoDto& qso, std::int64_t n) {
    return insert_unless(db, qso, [&]() -> Result<bool> {
        WYR_TRY(auto counter, OccurrenceCounter::prepare(db));
        return counter.reached(qso, n);
    });
}

Result<std::int64_t> insert_qsos_nth(Database& db, std::span<const QsoDto> qsos,
                                     std::span<const std::int64_t> nths) {
    // Checked before the transaction begins, because the loop indexes both lists with one counter.
    if (qsos.size() != nths.size())
        return Error{ErrorCode::invalid_argument, "every contact needs its occurrence number"};
    WYR_TRY(auto transaction, Transaction::begin(db));
    Transaction open = std::move(transaction);
    WYR_TRY(auto counter, OccurrenceCounter::prepare(db));
    WYR_TRY(auto inserter, QsoInserter::prepare(db));
    std::int64_t added = 0;
    for (std::size_t i = 0; i < qsos.size(); ++i) {
        // The count sees rows inserted earlier in this loop. Two equal contacts numbered 1 and 2
        // both enter an empty log (0 >= 1 and 1 >= 2 are false); loading them again finds two held
        // and skips both.
        WYR_TRY(const bool present, counter.reached(qsos[i], nths[i]));
        if (present) continue;
        if (auto inserted = inserter.insert(qsos[i]); !inserted.ok()) return inserted.error();
        ++added;
    }
    if (auto committed = open.commit(); !committed.ok()) return committed.error();
    return added;
}

}  // namespace wyr::log
