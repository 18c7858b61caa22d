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

Key key_of(const QsoDto& qso) {
    return {qso.call, qso.band, qso.time_ms};
}

// The existence question, prepared once and asked for many records.
class PresenceQuery {
public:
    static Result<PresenceQuery> prepare(Database& db) {
        auto prepared =
            db.prepare("SELECT EXISTS(SELECT 1 FROM qso_log WHERE call = ?1 AND band = ?2 AND time_ms = ?3)");
        if (!prepared.ok()) return Result<PresenceQuery>::failure(prepared.error());
        return PresenceQuery(std::move(prepared).value());
    }
    Result<bool> present(const QsoDto& qso) {
        statement_.reset();
        const auto exists =
            statement_.bind(1, qso.call).bind(2, qso.band).bind(3, qso.time_ms).single_integer();
        if (!exists.ok()) return Result<bool>::failure(exists.error());
        return exists.value() != 0;
    }

private:
    explicit PresenceQuery(Statement statement) : statement_(std::move(statement)) {}
    Statement statement_;
};

// The records of `rows` whose key the log lacks, each key once, in reading order.
Result<std::vector<const QsoDto*>> missing_from_log(Database& db, const std::vector<QsoDto>& rows) {
    using Answer = Result<std::vector<const QsoDto*>>;
    auto query = PresenceQuery::prepare(db);
    if (!query.ok()) return Answer::failure(query.error());
    PresenceQuery presence = std::move(query).value();
    std::set<Key> seen;
    std::vector<const QsoDto*> missing;
    for (const QsoDto& qso : rows) {
        if (!seen.insert(key_of(qso)).second) continue;
        const auto present = presence.present(qso);
        if (!present.ok()) return Answer::failure(present.error());
        if (!present.value()) missing.push_back(&qso);
    }
    return missing;
}

}  // namespace

Result<QsoRows> read_other_log(const std::string& path) {
    auto opened = open_other_log(path);
    if (!opened.ok()) return Result<QsoRows>::failure(opened.error());
    Database other = std::move(opened).value();
    const auto columns = table_columns(other, "qso_log");
    if (!columns.ok()) return Result<QsoRows>::failure(columns.error());
    for (const char* required : kRequiredColumns) {
        if (!has_column(columns.value(), required)) {
            return Result<QsoRows>::failure(
                fmt::format("{} has no qso_log table with a '{}' column", path, required));
        }
    }
    std::string select = "SELECT call, grid, band, mode, freq_hz, time_ms, rst_sent, rst_rcvd";
    for (const char* later : kLaterColumns) {
        select += has_column(columns.value(), later) ? fmt::format(", COALESCE({},'')", later)
                                                     : std::string(", ''");
    }
    select += " FROM qso_log ORDER BY time_ms ASC, id ASC";
    auto prepared = other.prepare(select);
    if (!prepared.ok()) return Result<QsoRows>::failure(prepared.error());
    Statement query = std::move(prepared).value();
    return read_qso_rows(query, /*with_id=*/false);
}

Result<Preview> preview_other_log(Database& db, const std::string& path) {
    const auto read = read_other_log(path);
    if (!read.ok()) return Result<Preview>::failure(read.error());
    const auto missing = missing_from_log(db, read.value().rows);
    if (!missing.ok()) return Result<Preview>::failure(missing.error());
    return Preview{static_cast<std::int64_t>(read.value().rows.size()),
                   static_cast<std::int64_t>(missing.value().size()), read.value().skipped};
}

Result<Merge> merge_other_log(Database& db, const std::string& path) {
    const auto read = read_other_log(path);
    if (!read.ok()) return Result<Merge>::failure(read.error());
    const auto missing = missing_from_log(db, read.value().rows);
    if (!missing.ok()) return Result<Merge>::failure(missing.error());
    Merge merge{0, read.value().skipped};
    if (missing.value().empty()) return merge;

    auto begun = Transaction::begin(db);
    if (!begun.ok()) return Result<Merge>::failure(begun.error());
    Transaction transaction = std::move(begun).value();
    // Asked again under the write lock: another program may have logged some meanwhile.
    auto query = PresenceQuery::prepare(db);
    if (!query.ok()) return Result<Merge>::failure(query.error());
    PresenceQuery presence = std::move(query).value();
    auto prepared = QsoInserter::prepare(db);
    if (!prepared.ok()) return Result<Merge>::failure(prepared.error());
    QsoInserter inserter = std::move(prepared).value();
    for (const QsoDto* qso : missing.value()) {
        const auto present = presence.present(*qso);
        if (!present.ok()) return Result<Merge>::failure(present.error());
        if (present.value()) continue;
        const auto inserted = inserter.insert(*qso);
        if (!inserted.ok()) return Result<Merge>::failure(inserted.error());
        ++merge.added;
    }
    if (auto committed = transaction.commit(); !committed.ok())
        return Result<Merge>::failure(committed.error());
    return merge;
}

Result<std::int64_t> count_new_contacts(Database& db, const std::vector<ContactKey>& items) {
    std::map<ContactKey, std::int64_t> occurrences;
    for (const ContactKey& item : items) ++occurrences[item];
    if (occurrences.empty()) return std::int64_t{0};
    auto prepared = db.prepare(
        "SELECT COUNT(*) FROM qso_log WHERE call = ?1 AND band = ?2 AND time_ms = ?3 AND mode = ?4");
    if (!prepared.ok()) return Result<std::int64_t>::failure(prepared.error());
    Statement query = std::move(prepared).value();
    std::int64_t fresh = 0;
    for (const auto& [item, n] : occurrences) {
        query.reset();
        const auto held = query.bind(1, item.call)
                              .bind(2, item.band)
                              .bind(3, item.time_ms)
                              .bind(4, item.mode)
                              .single_integer();
        if (!held.ok()) return Result<std::int64_t>::failure(held.error());
        fresh += std::max<std::int64_t>(0, n - held.value());
    }
    return fresh;
}

}  // namespace wyr::log
