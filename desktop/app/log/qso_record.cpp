/*
 * Turns stepped SQLite rows into QsoDto records and binds a record's values for writing.
 * read_qso_rows drives the statement and hands each row to read_row, which converts column after
 * column through text_value and integer_value; a row with an unusable value is counted as skipped
 * while the reading goes on. Reading and binding both rely on the column order of
 * kQsoValueColumns.
 */
#include "qso_record.hpp"

#include <charconv>
#include <cmath>
#include <optional>

#include "text_case.hpp"
#include "wyr/utf8.hpp"

namespace wyr::log {
namespace {

// None means unusable: a blob, invalid UTF-8, or NULL where null_is_empty is false. Numbers reach
// the default case, where SQLite converts them, so a report stored as the integer 599 reads as
// "599".
std::optional<std::string> text_value(const Statement& row, int column, bool null_is_empty) {
    switch (row.column_type(column)) {
        case SQLITE_NULL:
            if (null_is_empty) return std::string();
            return std::nullopt;
        case SQLITE_BLOB:
            return std::nullopt;
        default: {
            std::string text = row.column_text(column);
            if (!is_valid_utf8(text)) return std::nullopt;
            return text;
        }
    }
}

std::optional<std::int64_t> integer_value(const Statement& row, int column) {
    switch (row.column_type(column)) {
        case SQLITE_INTEGER:
            return row.column_int64(column);
        case SQLITE_FLOAT: {
            // Halves round away from zero, so 14074000.5 becomes 14074001. The range check comes
            // before the cast because converting an out-of-range double to an integer is undefined
            // behaviour.
            const double value = std::round(row.column_double(column));
            // The bounds of a 64-bit integer, both exactly representable as doubles.
            if (!std::isfinite(value) || value < -9223372036854775808.0 || value >= 9223372036854775808.0) {
                return std::nullopt;
            }
            return static_cast<std::int64_t>(value);
        }
        case SQLITE_TEXT: {
            const std::string text = row.column_text(column);
            std::int64_t value = 0;
            // The whole text must be the number: "14074000" passes, while "14.074", "+5" and " 5"
            // do not, as from_chars takes neither a plus sign nor leading blanks.
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
            return value;
        }
        default:
            return std::nullopt;
    }
}

std::optional<QsoDto> read_row(const Statement& row, bool with_id) {
    QsoDto qso;
    int c = 0;
    if (with_id) {
        const auto id = integer_value(row, c++);
        if (!id) return std::nullopt;
        qso.id = *id;
    }
    bool readable = true;
    // Each call advances c even when the value is unusable, so the calls below must follow the
    // order of the selected columns exactly.
    const auto text = [&](std::string& field, bool null_is_empty) {
        auto value = text_value(row, c++, null_is_empty);
        if (value) {
            field = std::move(*value);
        } else {
            readable = false;
        }
    };
    const auto integer = [&](std::int64_t& field) {
        const auto value = integer_value(row, c++);
        if (value) {
            field = *value;
        } else {
            readable = false;
        }
    };
    text(qso.call, false);
    text(qso.grid, true);
    text(qso.band, true);
    text(qso.mode, true);
    integer(qso.freq_hz);
    integer(qso.time_ms);
    text(qso.rst_sent, true);
    text(qso.rst_rcvd, true);
    text(qso.comment, true);
    text(qso.my_call, true);
    text(qso.my_grid, true);
    // An end of another type is no end: the contact stays readable without it.
    if (row.column_type(c) == SQLITE_INTEGER) qso.time_off_ms = row.column_int64(c);
    if (!readable) return std::nullopt;
    return qso;
}

}  // namespace

Result<QsoRows> read_qso_rows(Statement& statement, bool with_id) {
    QsoRows read;
    for (;;) {
        // A failed step returns here and drops the rows gathered so far.
        WYR_TRY(const auto stepped, statement.step());
        if (!stepped) return read;
        if (auto qso = read_row(statement, with_id)) {
            read.rows.push_back(std::move(*qso));
        } else {
            ++read.skipped;
        }
    }
}

void bind_qso_values(Statement& statement, const QsoDto& qso) {
    statement.bind(1, qso.call)
        .bind(2, qso.grid)
        .bind(3, qso.band)
        .bind(4, qso.mode)
        .bind(5, qso.freq_hz)
        .bind(6, qso.time_ms)
        .bind(7, qso.rst_sent)
        .bind(8, qso.rst_rcvd)
        .bind(9, qso.comment)
        .bind(10, qso.my_call)
        .bind(11, qso.my_grid);
    // An unknown end leaves ?12 unbound, and SQLite treats a parameter that was never bound as
    // NULL.
    if (qso.time_off_ms) statement.bind(12, *qso.time_off_ms);
}

}  // namespace wyr::log
