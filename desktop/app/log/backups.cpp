/*
 * Every copy is made by SQLite's VACUUM INTO on the open connection, which writes a new file and
 * leaves the source unchanged. The daily path counts the contacts, copies once per date and then
 * trims by sorted name. The manual path only searches for a free name; its "manual_" prefix fails
 * the rotation's name test. Nothing is remembered between calls: the file names in the folder are
 * the only state.
 */
#include "backups.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "files.hpp"
#include "log_queries.hpp"
#include "utc_date.hpp"

namespace wyr::log {
namespace fs = std::filesystem;

Result<fs::path> backup_dir() {
    auto shared = shared_documents_dir();
    if (!shared.ok()) return shared;
    return std::move(shared).value() / "Backups";
}

Result<> vacuum_into(Database& db, const fs::path& target) {
    // SQLite does not create missing folders, so the target's folder has to exist before the
    // statement runs.
    if (target.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        if (ec) return Result<>::failure(ErrorCode::io, target.parent_path().string() + ": " + ec.message());
    }
    // The path is bound, never spliced into the statement.
    WYR_TRY(auto prepared, db.prepare("VACUUM INTO ?1"));
    Statement vacuum = std::move(prepared);
    return vacuum.bind(1, target.string()).run();
}

bool is_backup_file_name(std::string_view name) {
    return name.starts_with("qso_log_") && name.ends_with(".sqlite3");
}

// Division truncates toward zero, so times before 1970 need a step down: -1 gives quotient 0 and
// remainder -1, hence day -1, while -86400000 has remainder 0 and stays day -1.
std::int64_t utc_day(std::int64_t unix_ms) {
    const std::int64_t day = unix_ms / 86'400'000;
    return (unix_ms % 86'400'000 < 0) ? day - 1 : day;
}

Result<std::optional<fs::path>> backup_daily(Database& db, const fs::path& folder, std::int64_t now_ms,
                                             int keep) {
    using Answer = Result<std::optional<fs::path>>;
    WYR_TRY(const auto count, qso_count(db));
    // Returning before the rotation keeps the older copies when the log has been emptied.
    if (count == 0) return std::optional<fs::path>();

    const UtcDateTime date = utc_date_time(now_ms);
    const fs::path target =
        folder / fmt::format("qso_log_{:04}-{:02}-{:02}.sqlite3", date.year, date.month, date.day);
    std::optional<fs::path> made;
    std::error_code ec;
    if (!fs::exists(target, ec)) {
        if (auto copied = vacuum_into(db, target); !copied.ok()) return copied.error();
        made = target;
    }

    std::vector<std::string> daily;
    fs::directory_iterator entries(folder, ec);
    if (ec) return Answer::failure(ErrorCode::io, ec.message());
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (is_backup_file_name(name)) daily.push_back(name);
    }
    // The dates are zero-padded, so sorting by name puts the oldest copy first.
    std::sort(daily.begin(), daily.end());
    const std::size_t kept = static_cast<std::size_t>(std::max(keep, 1));
    // With 16 names and 14 kept, indexes 0 and 1 are deleted. Adding on the left avoids an
    // unsigned wrap when there are fewer names than kept.
    for (std::size_t i = 0; i + kept < daily.size(); ++i) {
        // A copy that cannot be deleted stays; the others are still trimmed.
        fs::remove(folder / daily[i], ec);
    }
    return made;
}

Result<fs::path> backup_manual(Database& db, const fs::path& folder, std::int64_t now_ms) {
    const std::int64_t seconds = std::max<std::int64_t>(now_ms / 1000, 0);
    // A second copy within the same second (a backup and then a clear, or another program
    // sharing the folder) takes the next free number rather than failing on the name.
    for (int n = 1; n <= kManualCopiesPerSecond; ++n) {
        const fs::path target = folder / (n == 1 ? fmt::format("manual_qso_log_{}.sqlite3", seconds)
                                                 : fmt::format("manual_qso_log_{}_{}.sqlite3", seconds, n));
        std::error_code ec;
        if (fs::exists(target, ec)) continue;
        // Any error but a taken name ends the loop, so a full disk is not tried again for each
        // number.
        auto copied = vacuum_into(db, target);
        if (copied.ok()) return target;
        // Taken between the look and the copy: the next number.
        if (copied.error().text != "output file already exists") return copied.error();
    }
    return Result<fs::path>::failure(
        ErrorCode::io, fmt::format("{}: too many copies of the log within one second", folder.string()));
}

}  // namespace wyr::log
