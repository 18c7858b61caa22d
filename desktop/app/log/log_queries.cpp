#include "log_queries.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <unordered_map>

#include "text_case.hpp"

namespace wyr::log {
namespace {

const char* ordering(std::string_view sort) {
    if (sort == "call") return "fold_upper(call)";
    if (sort == "grid") return "fold_upper(grid)";
    if (sort == "band") return "freq_hz";
    if (sort == "mode") return "mode";
    return "time_ms";
}

struct Filter {
    // Empty for an empty search, so that counting the whole log is SQLite's quick count.
    std::string where;
    // ?1 call pattern, ?2 grid pattern, ?3 band; none for an empty search.
    std::vector<std::string> values;
};

// A call containing the search, a grid beginning with it, or a band equal to it, letter
// case aside. The user's LIKE wildcards are taken out of the call and grid patterns.
Filter search_filter(std::string_view search) {
    const std::string wanted = upper_case(trim_white_space(search));
    if (wanted.empty()) return {"", {}};
    std::string plain;
    std::copy_if(wanted.begin(), wanted.end(), std::back_inserter(plain),
                 [](char c) { return c != '%' && c != '_'; });
    std::vector<std::string> values = {"%" + plain + "%", plain + "%", wanted};
    // NOCASE folds ASCII letters only, as SQLite's LOWER does.
    const char* band = "band = ?3 COLLATE NOCASE";
    // LIKE folds ASCII letters itself: for an ASCII search that is the upper-casing of both
    // sides without a function call per row (save dotless i and long s, whose capitals are
    // ASCII and which no call or locator holds). Other letters need fold_upper on the column.
    const bool ascii =
        std::all_of(plain.begin(), plain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) return {fmt::format(" WHERE (call LIKE ?1 OR grid LIKE ?2 OR {})", band), std::move(values)};
    return {fmt::format(" WHERE (fold_upper(call) LIKE ?1 OR fold_upper(grid) LIKE ?2 OR {})", band),
            std::move(values)};
}

Result<Statement> prepare_filtered(Database& db, const std::string& sql, const Filter& filter) {
    auto prepared = db.prepare(sql);
    if (!prepared.ok()) return prepared;
    Statement statement = std::move(prepared).value();
    for (std::size_t i = 0; i < filter.values.size(); ++i)
        statement.bind(static_cast<int>(i + 1), filter.values[i]);
    return statement;
}

}  // namespace

Result<QsoPage> list_qsos(Database& db, const PageRequest& request) {
    const Filter filter = search_filter(request.search);
    const std::int64_t limit = std::clamp<std::int64_t>(request.limit, 1, kMaxPageRows);
    const std::int64_t offset = std::max<std::int64_t>(request.offset, 0);
    // Ties: the newest first, then the higher identity. Unfiltered, a time sort walks the
    // time index (it needs only the identity after the time); filtered, one pass over the
    // table beats looking every row up from the index ("+" keeps SQLite off the index).
    std::string_view key = ordering(request.sort);
    if (key == "time_ms" && !filter.where.empty()) key = "+time_ms";
    const std::string_view ties = key.ends_with("time_ms") ? "id DESC" : "time_ms DESC, id DESC";
    const std::string sql =
        fmt::format("SELECT id, {} FROM qso_log{} ORDER BY {} {}, {} LIMIT {} OFFSET {}", kQsoValueColumns,
                    filter.where, key, request.desc ? "DESC" : "ASC", ties, limit, offset);
    WYR_TRY(auto page, prepare_filtered(db, sql, filter));
    Statement paging = std::move(page);
    WYR_TRY(auto rows, read_qso_rows(paging, /*with_id=*/true));
    QsoRows read = std::move(rows);

    // A page that ends before its limit shows where the matches end, so a search with few
    // of them costs one pass over the log; only a full (or empty, later) page needs the count.
    const std::int64_t on_page = static_cast<std::int64_t>(read.rows.size()) + read.skipped;
    if ((on_page > 0 && on_page < limit) || (on_page == 0 && offset == 0)) {
        return QsoPage{offset + on_page, std::move(read.rows), read.skipped};
    }
    WYR_TRY(auto count, prepare_filtered(db, "SELECT COUNT(*) FROM qso_log" + filter.where, filter));
    Statement counting = std::move(count);
    WYR_TRY(const auto total, counting.single_integer());
    return QsoPage{total, std::move(read.rows), read.skipped};
}

Json qso_page_to_json(const QsoPage& page) {
    Json rows = Json::array();
    for (const QsoDto& qso : page.rows) rows.push_back(qso_to_json(qso));
    return Json{{"total", page.total}, {"rows", std::move(rows)}, {"skipped", page.skipped}};
}

Result<std::vector<WorkedEntry>> worked_summary(Database& db) {
    // Grouped here rather than by SQL: one plain scan of the log instead of a sort of it.
    WYR_TRY(auto prepared, db.prepare("SELECT call, band, SUBSTR(grid,1,4), time_ms FROM qso_log"));
    Statement query = std::move(prepared);
    // Keyed by the three texts joined with NUL, which none of them holds.
    std::unordered_map<std::string, WorkedEntry> latest;
    std::string key;
    for (;;) {
        WYR_TRY(const auto stepped, query.step());
        if (!stepped) break;
        std::string call = upper_case(query.column_view(0));
        const std::string_view band = query.column_view(1);
        std::string grid4 = upper_case(query.column_view(2));
        const std::int64_t time_ms = query.column_int64(3);
        key.assign(call).append(1, '\0').append(band).append(1, '\0').append(grid4);
        const auto [found, inserted] = latest.try_emplace(key);
        if (inserted) {
            found->second = WorkedEntry{std::move(call), std::string(band), std::move(grid4), time_ms};
        } else {
            found->second.time_ms = std::max(found->second.time_ms, time_ms);
        }
    }
    std::vector<WorkedEntry> entries;
    entries.reserve(latest.size());
    for (auto& [joined, entry] : latest) entries.push_back(std::move(entry));
    return entries;
}

Json worked_summary_to_json(std::vector<WorkedEntry> entries) {
    Json list = Json::array();
    list.get_ref<Json::array_t&>().reserve(entries.size());
    for (WorkedEntry& e : entries) {
        Json row = Json::array();
        row.get_ref<Json::array_t&>().reserve(4);
        row.push_back(std::move(e.call));
        row.push_back(std::move(e.band));
        row.push_back(std::move(e.grid4));
        row.push_back(e.time_ms);
        list.push_back(std::move(row));
    }
    return list;
}

Result<std::int64_t> qso_count(Database& db) {
    WYR_TRY(auto prepared, db.prepare("SELECT COUNT(*) FROM qso_log"));
    Statement query = std::move(prepared);
    return query.single_integer();
}

Result<std::int64_t> clear_contacts(Database& db) {
    if (auto deleted = db.exec("DELETE FROM qso_log"); !deleted.ok()) return deleted.error();
    return db.changes();
}

}  // namespace wyr::log
