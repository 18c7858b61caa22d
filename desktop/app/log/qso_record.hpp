#pragma once
// The reading of QSO log rows into records (QsoDto, the record itself, is qso_dto_reader's).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "args.hpp"
#include "qso_dto_reader.hpp"
#include "sqlite_db.hpp"
#include "wyr/result.hpp"

namespace wyr::log {

// The columns a reading statement selects for a record, in this order; the statement adds
// "id" in front for records of the program's own log.
inline constexpr const char* kQsoValueColumns =
    "call, grid, band, mode, freq_hz, time_ms, rst_sent, rst_rcvd, COALESCE(comment,''), "
    "COALESCE(my_call,''), "
    "COALESCE(my_grid,''), time_off_ms";

// The records of a statement's rows. Values of a harmless other type are taken over (a real
// or numeric text where an integer belongs, a number or NULL where a text belongs, but not
// for the call); rows that still cannot be read are counted, not returned.
struct QsoRows {
    std::vector<QsoDto> rows;
    std::int64_t skipped = 0;
};

// Steps `statement` to its end; `with_id` when its first column is the row identity. A
// failure while stepping fails the whole reading with SQLite's text.
Result<QsoRows> read_qso_rows(Statement& statement, bool with_id);

// The twelve stored values of a record bound as ?1..?12 in the column order of
// kQsoValueColumns (the identity is the database's to give).
void bind_qso_values(Statement& statement, const QsoDto& qso);

}  // namespace wyr::log
