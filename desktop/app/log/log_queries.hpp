#pragma once
// The questions the front end asks of the whole log: a page of a search in a chosen order,
// the worked-before summary, the number of contacts, and emptying the log.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qso_record.hpp"
#include "sqlite_db.hpp"
#include "wyr/result.hpp"

namespace wyr::log {

inline constexpr std::int64_t kMaxPageRows = 5000;

struct QsoPage {
    // Matching contacts, whatever the page's bounds.
    std::int64_t total = 0;
    std::vector<QsoDto> rows;
    // Rows of the page that could not be read as contacts (written by another program).
    std::int64_t skipped = 0;
};

struct PageRequest {
    std::string search;
    std::int64_t limit = 1;
    std::int64_t offset = 0;
    // "call", "grid", "band" (by frequency) or "mode"; anything else sorts by time.
    std::string sort = "time";
    bool desc = true;
};

// The search matches a call containing it, a grid beginning with it or a band equal to it,
// case aside; LIKE wildcards typed by the user are dropped. Ties of the sort key are listed
// newest first, then by the higher identity. Log work of this program cannot come between
// the page and its total (the caller holds the log); another program's can.
Result<QsoPage> list_qsos(Database& db, const PageRequest& request);
Json qso_page_to_json(const QsoPage& page);

// One row per upper-cased call, band and first four characters of the grid, with its latest time.
struct WorkedEntry {
    std::string call;
    std::string band;
    std::string grid4;
    std::int64_t time_ms = 0;
};
Result<std::vector<WorkedEntry>> worked_summary(Database& db);
// [[call, band, grid4, time_ms], ...]
Json worked_summary_to_json(std::vector<WorkedEntry> entries);

Result<std::int64_t> qso_count(Database& db);

// Deletes every contact (the identity, the meta table and the row counter stay); answers how many.
Result<std::int64_t> clear_contacts(Database& db);

}  // namespace wyr::log
