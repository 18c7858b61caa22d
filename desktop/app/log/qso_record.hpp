#pragma once
// QsoDto, one contact as it crosses the command boundary and as rows are read back, with its
// JSON form and the reading of rows into records.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "args.hpp"
#include "sqlite_db.hpp"
#include "wyr/result.hpp"

namespace wyr::log {

struct QsoDto {
    std::int64_t id = 0;
    std::string call;
    std::string grid;
    std::string band;
    std::string mode;
    std::int64_t freq_hz = 0;
    std::int64_t time_ms = 0;
    std::string rst_sent;
    std::string rst_rcvd;
    std::string comment;
    std::string my_call;
    std::string my_grid;
    // The contact's end, when known; time_ms is its start.
    std::optional<std::int64_t> time_off_ms;

    bool operator==(const QsoDto&) const = default;
};

// The twelve keys (the command layer's JSON keeps keys in name order).
Json qso_to_json(const QsoDto& qso);
// Every key required; refusals as the argument readers phrase them ("struct QsoDto").
QsoDto qso_from_args(const Args& record);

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
