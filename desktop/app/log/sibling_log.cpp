/*
 * Locates a sibling program's SQLite log and converts its contacts to ADIF text without knowing
 * the table layout beforehand. dashboard_log_to_adif opens the file read-only, picks a table that
 * has a recognised call column, and builds a SELECT whose eight result columns stand for fixed
 * roles, with NULL for a role the table lacks. append_record then turns each row into one ADIF
 * record, tidying frequency, date and time on the way. The candidate lists decide which column
 * names are recognised for each role.
 */
#include "sibling_log.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <array>
#include <charconv>
#include <cmath>
#include <system_error>
#include <vector>

#include "adif.hpp"
#include "files.hpp"
#include "qso_database.hpp"
#include "text_case.hpp"
#include "utc_date.hpp"

namespace wyr::log {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kSiblingFolder = "com.pelnix.quorvanedashboard";

using Candidates = std::vector<std::string_view>;
// Order is preference in these lists: find_column tries each candidate against the whole table
// before the next, so a table with "dx_call" ahead of "callsign" still yields "callsign".
const Candidates kCallColumns = {"call", "callsign", "dx_call", "dxcall", "their_call", "worked_call"};
const Candidates kBandColumns = {"band"};
const Candidates kFrequencyColumns = {"freq", "frequency", "freq_mhz", "freq_hz", "dial_freq"};
const Candidates kModeColumns = {"mode"};
const Candidates kDateColumns = {"qso_date", "date"};
const Candidates kTimeColumns = {"time_on", "time"};
const Candidates kDateTimeColumns = {"datetime",   "datetime_utc", "qso_datetime", "timestamp",
                                     "utc",        "ts",           "logged_at",    "time_utc",
                                     "created_at", "qso_time",     "started_at"};
const Candidates kGridColumns = {"grid", "gridsquare", "locator", "dx_grid"};

// The table's own spelling of the first candidate it has.
std::optional<std::string> find_column(const std::vector<std::string>& columns,
                                       const Candidates& candidates) {
    for (const std::string_view candidate : candidates) {
        for (const std::string& column : columns) {
            if (same_identifier(column, candidate)) return column;
        }
    }
    return std::nullopt;
}

bool names_qso(std::string_view table) {
    const std::string upper = upper_case(table);
    return upper.find("QSO") != std::string::npos;
}

std::string digits_of(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if (c >= '0' && c <= '9') digits += c;
    }
    return digits;
}

std::optional<double> decimal_number(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also accepts "inf" and "nan", hence the finite check; trailing characters refuse
    // the text, so "14,074" is no number.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::string frequency_mhz(std::string_view text) {
    auto value = decimal_number(trim_white_space(text));
    if (!value) return {};
    // The unit is judged by size alone: 14074000 is divided by a million and 14074 by a thousand,
    // both giving "14.074000", the same as a stored 14.074. Text that is not a number gives an
    // empty string.
    if (*value > 1'000'000) {
        *value /= 1'000'000;
    } else if (*value > 1000) {
        *value /= 1000;
    }
    return fmt::format("{:.6f}", *value);
}

struct Table {
    std::string name;
    std::vector<std::string> columns;
};

Result<std::vector<std::string>> table_names(Database& db) {
    auto prepared =
        db.prepare("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'");
    if (!prepared.ok()) return prepared.error();
    Statement query = std::move(prepared).value();
    std::vector<std::string> names;
    for (;;) {
        WYR_TRY(const auto stepped, query.step());
        if (!stepped) return names;
        names.push_back(query.column_text(0));
    }
}

// The first table with a call column, or the first such table named like "qso".
Result<std::optional<Table>> choose_table(Database& db, const std::vector<std::string>& names) {
    std::optional<Table> chosen;
    for (const std::string& name : names) {
        WYR_TRY(auto columns, table_columns(db, name));
        if (!find_column(columns, kCallColumns)) continue;
        // A table named like "qso" replaces a chosen one that is not, never the other way round;
        // otherwise the earlier table stays. Of "contacts", "qso_log" and "qso_old", all with a
        // call column, "qso_log" is chosen.
        if (!chosen || (names_qso(name) && !names_qso(chosen->name))) {
            chosen = Table{name, std::move(columns)};
        }
    }
    return chosen;
}

// The indexes into v are the positions of the roles array in dashboard_log_to_adif: call, band,
// frequency, mode, date, time, date-time, grid. Both places must change together.
void append_record(std::string& out, const std::array<std::string, 8>& v, bool has_date_column) {
    const std::string_view call = trim_white_space(v[0]);
    // A contact without a call is dropped silently, with nothing added to the output.
    if (call.empty()) return;
    out += adif_field("call", call);
    out += adif_field("band", trim_white_space(v[1]));
    out += adif_field("freq", frequency_mhz(v[2]));
    out += adif_field("mode", trim_white_space(v[3]));
    out += adif_field("gridsquare", trim_white_space(v[7]));
    std::optional<AdifDateTime> when;
    const std::string date_digits = digits_of(v[4]);
    if (has_date_column && !v[4].empty() && date_digits.size() >= 8) {
        const std::string time_digits = digits_of(v[5]);
        // Separators are already gone: "2024-05-01" with "14:05" gives 20240501 and 1405. A time
        // of fewer than four digits, or none, becomes midnight.
        when = AdifDateTime{date_digits.substr(0, 8), time_digits.size() >= 4 ? time_digits : "000000"};
    } else {
        // Reached when the date column is absent or holds fewer than eight digits.
        when = parse_dashboard_time(v[6]);
        if (!when) when = parse_dashboard_time(v[4]);
    }
    // Without a usable date the record is still written, only lacking qso_date and time_on.
    if (when) {
        out += adif_field("qso_date", when->date);
        out += adif_field("time_on", when->time);
    }
    out += "<eor>\n";
}

}  // namespace

std::optional<std::string> dashboard_log_path() {
    std::vector<std::string> candidates;
    const std::string roaming = expand_env_vars("%APPDATA%");
    // A percent sign left in the result is taken as a variable that was not expanded, and this
    // candidate is left out.
    if (roaming.find('%') == std::string::npos) {
        candidates.push_back(fmt::format("{}/{}/qso_log.sqlite3", roaming, kSiblingFolder));
    }
    // The data folder's parent is the user's data home, this platform's roaming folder.
    if (const auto data = app_data_dir(); data.ok()) {
        candidates.push_back((data.value().parent_path() / kSiblingFolder / "qso_log.sqlite3").string());
    }
    for (const std::string& candidate : candidates) {
        std::error_code ec;
        // The error_code overload turns a file system error into false instead of an exception, so
        // the next candidate still gets its turn.
        if (fs::is_regular_file(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

// Judges by the extension alone, ASCII letter case aside, without touching the file: "LOG.DB"
// counts, "log.sqlite3-wal" does not.
bool is_sqlite_path(std::string_view path) {
    std::string lower(path);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return lower.ends_with(".sqlite3") || lower.ends_with(".sqlite") || lower.ends_with(".db");
}

Result<std::string> dashboard_log_to_adif(const std::string& path) {
    WYR_TRY(auto opened, open_other_log(path, kOtherLogBusyTimeout));
    Database db = std::move(opened);
    WYR_TRY(const auto names, table_names(db));
    WYR_TRY(const auto chosen, choose_table(db, names));
    if (!chosen) {
        return Result<std::string>::failure(
            ErrorCode::invalid_argument,
            fmt::format("no QSO table found (tables: {})", fmt::join(names, ", ")));
    }
    const Table& table = *chosen;
    const std::optional<std::string> date_column = find_column(table.columns, kDateColumns);
    std::string select = "SELECT ";
    const std::array<const Candidates*, 8> roles = {&kCallColumns,     &kBandColumns, &kFrequencyColumns,
                                                    &kModeColumns,     &kDateColumns, &kTimeColumns,
                                                    &kDateTimeColumns, &kGridColumns};
    for (std::size_t i = 0; i < roles.size(); ++i) {
        if (i > 0) select += ", ";
        const auto column = find_column(table.columns, *roles[i]);
        // The NULL placeholder keeps result column i equal to role i whatever the table lacks. The
        // cast delivers numbers as text too, since append_record works on strings only.
        select += column ? fmt::format("CAST({} AS TEXT)", quoted_identifier(*column)) : std::string("NULL");
    }
    select += " FROM " + quoted_identifier(table.name);
    WYR_TRY(auto prepared, db.prepare(select));
    Statement query = std::move(prepared);
    std::string adif(kSiblingLogHeader);
    for (;;) {
        WYR_TRY(const auto stepped, query.step());
        // A table without rows therefore yields the header alone, which counts as success.
        if (!stepped) return adif;
        std::array<std::string, 8> values;
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = query.column_text(static_cast<int>(i));
        append_record(adif, values, date_column.has_value());
    }
}

std::optional<AdifDateTime> parse_dashboard_time(std::string_view text) {
    text = trim_white_space(text);
    if (text.empty()) return std::nullopt;
    // Numbers above 1e9 count as Unix time, in seconds up to 1e11 and in milliseconds beyond:
    // 1714572300 and 1714572300000 both give 20240501 and 140500.
    if (const auto number = decimal_number(text); number && *number > 1e9) {
        const double seconds = *number > 1e11 ? *number / 1000 : *number;
        // Beyond any calendar this program writes.
        if (seconds >= 1e15) return std::nullopt;
        // The fraction of a second is floored away before scaling back to milliseconds. The bound
        // above also keeps this product at 1e18 or less, within a signed 64-bit integer.
        const UtcDateTime t = utc_date_time(static_cast<std::int64_t>(std::floor(seconds)) * 1000);
        return AdifDateTime{fmt::format("{:04}{:02}{:02}", t.year, t.month, t.day),
                            fmt::format("{:02}{:02}{:02}", t.hour, t.minute, t.second)};
    }
    // Other texts are read by digit position, year first: "2024-05-01T14:05:09" gives 20240501 and
    // 140509. With 12 or 13 digits the seconds become 00, with 8 to 11 the time is midnight, and
    // digits after the fourteenth are ignored.
    const std::string digits = digits_of(text);
    if (digits.size() < 8) return std::nullopt;
    std::string time = "000000";
    if (digits.size() >= 14) {
        time = digits.substr(8, 6);
    } else if (digits.size() >= 12) {
        time = digits.substr(8, 4) + "00";
    }
    return AdifDateTime{digits.substr(0, 8), time};
}

}  // namespace wyr::log
