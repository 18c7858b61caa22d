#include "log_queries.hpp"

#include <fmt/format.h>
#include <algorithm>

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
    std::string sql;
    // ?1 call pattern, ?2 grid pattern, ?3 band; none for an empty search.
    std::vector<std::string> values;
};

Filter search_filter(std::string_view search) {
    const std::string wanted = upper_case(trim_white_space(search));
    if (wanted.empty()) return {"1=1", {}};
    std::string plain;
    std::copy_if(wanted.begin(), wanted.end(), std::back_inserter(plain),
                 [](char c) { return c != '%' && c != '_'; });
    return {"(fold_upper(call) LIKE ?1 OR fold_upper(grid) LIKE ?2 OR LOWER(band) = LOWER(?3))",
            {"%" + plain + "%", plain + "%", wanted}};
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
    auto count = prepare_filtered(db, "SELECT COUNT(*) FROM qso_log WHERE " + filter.sql, filter);
    if (!count.ok()) return Result<QsoPage>::failure(count.error());
    Statement counting = std::move(count).value();
    const auto total = counting.single_integer();
    if (!total.ok()) return Result<QsoPage>::failure(total.error());

    const std::int64_t limit = std::clamp<std::int64_t>(request.limit, 1, kMaxPageRows);
    const std::int64_t offset = std::max<std::int64_t>(request.offset, 0);
    const std::string sql = fmt::format(
        "SELECT id, {} FROM qso_log WHERE {} ORDER BY {} {}, time_ms DESC, id DESC LIMIT {} OFFSET {}",
        kQsoValueColumns, filter.sql, ordering(request.sort), request.desc ? "DESC" : "ASC", limit, offset);
    auto page = prepare_filtered(db, sql, filter);
    if (!page.ok()) return Result<QsoPage>::failure(page.error());
    Statement paging = std::move(page).value();
    auto rows = read_qso_rows(paging, /*with_id=*/true);
    if (!rows.ok()) return Result<QsoPage>::failure(rows.error());
    QsoRows read = std::move(rows).value();
    return QsoPage{total.value(), std::move(read.rows), read.skipped};
}

Json qso_page_to_json(const QsoPage& page) {
    Json rows = Json::array();
    for (const QsoDto& qso : page.rows) rows.push_back(qso_to_json(qso));
    return Json{{"total", page.total}, {"rows", std::move(rows)}, {"skipped", page.skipped}};
}

Result<std::vector<WorkedEntry>> worked_summary(Database& db) {
    using Answer = Result<std::vector<WorkedEntry>>;
    auto prepared = db.prepare(
        "SELECT fold_upper(call), band, fold_upper(SUBSTR(grid,1,4)), MAX(time_ms) FROM qso_log "
        "GROUP BY fold_upper(call), band, fold_upper(SUBSTR(grid,1,4))");
    if (!prepared.ok()) return Answer::failure(prepared.error());
    Statement query = std::move(prepared).value();
    std::vector<WorkedEntry> entries;
    for (;;) {
        const auto stepped = query.step();
        if (!stepped.ok()) return Answer::failure(stepped.error());
        if (!stepped.value()) return entries;
        entries.push_back(
            {query.column_text(0), query.column_text(1), query.column_text(2), query.column_int64(3)});
    }
}

Json worked_summary_to_json(const std::vector<WorkedEntry>& entries) {
    Json list = Json::array();
    for (const WorkedEntry& e : entries) list.push_back(Json::array({e.call, e.band, e.grid4, e.time_ms}));
    return list;
}

Result<std::int64_t> qso_count(Database& db) {
    auto prepared = db.prepare("SELECT COUNT(*) FROM qso_log");
    if (!prepared.ok()) return Result<std::int64_t>::failure(prepared.error());
    Statement query = std::move(prepared).value();
    return query.single_integer();
}

Result<std::int64_t> clear_contacts(Database& db) {
    if (auto deleted = db.exec("DELETE FROM qso_log"); !deleted.ok())
        return Result<std::int64_t>::failure(deleted.error());
    return db.changes();
}

}  // namespace wyr::log
