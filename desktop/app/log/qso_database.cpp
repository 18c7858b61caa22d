#include "qso_database.hpp"

#include <sys/random.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <system_error>

#include "text_case.hpp"

namespace wyr::log {
namespace fs = std::filesystem;
namespace {

constexpr const char* kCreateTables =
    "CREATE TABLE IF NOT EXISTS qso_log ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, call TEXT NOT NULL, grid TEXT NOT NULL, band TEXT NOT NULL, "
    "mode TEXT NOT NULL, freq_hz INTEGER NOT NULL, time_ms INTEGER NOT NULL, rst_sent TEXT NOT NULL, "
    "rst_rcvd TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_qso_log_call ON qso_log(call);"
    "CREATE INDEX IF NOT EXISTS idx_qso_log_time ON qso_log(time_ms);"
    "CREATE TABLE IF NOT EXISTS wyr_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);";

// Added by later layouts, in this order; rows written before them hold NULL there.
constexpr const char* kLaterLogColumns[] = {"state", "power", "comment", "my_call", "my_grid"};
// The contact's end (ADIF's TIME_OFF), added last; NULL where it is not known.
constexpr const char* kEndColumn = "time_off_ms";

constexpr std::int64_t kSchemaVersion = 1;

// A signed decimal integer with nothing around it (an optional sign, then digits only).
std::optional<std::int64_t> parse_integer(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// False for a log of a newer layout, which this program leaves alone.
Result<bool> check_layout_version(Database& db) {
    const auto stored = read_meta(db, "schema");
    if (!stored.ok()) return stored.error();
    if (stored.value()) {
        if (const auto version = parse_integer(*stored.value())) return *version <= kSchemaVersion;
    }
    if (auto written = write_meta(db, "schema", std::to_string(kSchemaVersion)); !written.ok())
        return written.error();
    return true;
}

// Why the system will not let this program make or write `path`, if it will not: the
// folder's refusal or the file's. SQLite's own last error is that of its read-only retry,
// which only finds the file (or its shared-memory file) missing.
std::optional<std::string> write_refusal(const fs::path& path, const std::error_code& folder_error) {
    if (folder_error) return "its folder could not be made: " + folder_error.message();
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (::access(folder.c_str(), W_OK) != 0) return std::generic_category().message(errno);
    if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0)
        return std::generic_category().message(errno);
    return std::nullopt;
}

Result<> add_later_columns(Database& db) {
    WYR_TRY(const auto columns, table_columns(db, "qso_log"));
    for (const char* column : kLaterLogColumns) {
        if (has_column(columns, column)) continue;
        const std::string sql = fmt::format("ALTER TABLE qso_log ADD COLUMN {} TEXT", column);
        if (auto added = db.exec(sql.c_str()); !added.ok()) return added;
    }
    if (has_column(columns, kEndColumn)) return success();
    return db.exec(fmt::format("ALTER TABLE qso_log ADD COLUMN {} INTEGER", kEndColumn).c_str());
}

Result<std::string> random_identity() {
    unsigned char bytes[12];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Result<std::string>::failure(ErrorCode::io, std::generic_category().message(errno));
        got += static_cast<std::size_t>(n);
    }
    std::string hex;
    for (const unsigned char b : bytes) hex += fmt::format("{:02x}", b);
    return hex;
}

}  // namespace

Result<Database> open_qso_log(const fs::path& path, std::chrono::milliseconds busy_timeout, bool* locked) {
    std::error_code folder_error;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), folder_error);
    auto opened = Database::open(
        path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
        busy_timeout);
    if (!opened.ok()) {
        if (const auto refused = write_refusal(path, folder_error)) {
            return Result<Database>::failure(
                ErrorCode::io,
                fmt::format("{0}: unable to open database file: {0} ({1})", path.string(), *refused));
        }
        return Result<Database>::failure(ErrorCode::io, path.string() + ": " + opened.error().text);
    }
    Database db = std::move(opened).value();
    register_fold_upper(db.handle());
    // A journal mode or synchronous setting that cannot be set leaves the file usable. FULL
    // syncs the write-ahead log at every commit, so an answered contact survives a power loss
    // (NORMAL syncs only at checkpoints, which survives a crash but not that).
    (void)db.exec("PRAGMA journal_mode=WAL");
    (void)db.exec("PRAGMA synchronous=FULL;");
    // Room for a large log's pages, so that searches and summaries read it from memory.
    (void)db.exec("PRAGMA cache_size=-65536");
    // A lock held by another program is reported as SQLite words it; any other failure names
    // the file and, when the system refused, why.
    const auto failed = [&](const std::string& text) {
        const bool busy = db.error_code() == SQLITE_BUSY || db.error_code() == SQLITE_LOCKED;
        if (locked) *locked = busy;
        if (busy) return Result<Database>::failure(ErrorCode::busy, text);
        const int code = db.error_code();
        if (code == SQLITE_CANTOPEN || code == SQLITE_READONLY) {
            if (const auto refused = write_refusal(path, folder_error))
                return Result<Database>::failure(ErrorCode::io,
                                                 path.string() + ": " + text + " (" + *refused + ")");
        }
        return Result<Database>::failure(ErrorCode::io,
                                         with_system_cause(db.handle(), path.string() + ": " + text));
    };
    if (auto created = db.exec(kCreateTables); !created.ok()) return failed(created.error().text);
    if (auto migrated = add_later_columns(db); !migrated.ok()) return failed(migrated.error().text);
    const auto accepted = check_layout_version(db);
    if (!accepted.ok()) return failed(accepted.error().text);
    if (!accepted.value()) {
        return Result<Database>::failure(
            ErrorCode::io, path.string() +
                               ": this log was made by a newer Quorvane Ham Radio program. Update this "
                               "program before using it.");
    }
    return db;
}

Result<Database> open_other_log(const fs::path& path, std::chrono::milliseconds busy_timeout) {
    auto opened = Database::open(path, SQLITE_OPEN_READONLY, busy_timeout);
    if (!opened.ok())
        return Result<Database>::failure(ErrorCode::io, path.string() + ": " + opened.error().text);
    return opened;
}

Result<std::optional<std::string>> read_meta(Database& db, std::string_view key) {
    WYR_TRY(auto statement, db.prepare("SELECT value FROM wyr_meta WHERE key = ?1"));
    Statement query = std::move(statement);
    query.bind(1, key);
    WYR_TRY(const auto row, query.step());
    if (!row) return std::optional<std::string>();
    return std::optional<std::string>(query.column_text(0));
}

Result<> write_meta(Database& db, std::string_view key, std::string_view value) {
    WYR_TRY(
        auto statement,
        db.prepare("INSERT INTO wyr_meta (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = "
                   "excluded.value"));
    Statement upsert = std::move(statement);
    return upsert.bind(1, key).bind(2, value).run();
}

Result<std::string> ensure_log_id(Database& db) {
    WYR_TRY(const auto stored, read_meta(db, "log_id"));
    if (stored) return *stored;
    const auto fresh = random_identity();
    if (!fresh.ok()) return fresh;
    WYR_TRY(auto insert, db.prepare("INSERT OR IGNORE INTO wyr_meta (key, value) VALUES ('log_id', ?1)"));
    Statement statement = std::move(insert);
    if (auto inserted = statement.bind(1, fresh.value()).run(); !inserted.ok()) {
        return inserted.error();
    }
    WYR_TRY(const auto kept, read_meta(db, "log_id"));
    if (!kept) return Result<std::string>::failure(ErrorCode::io, "could not read the log's identity");
    return *kept;
}

Result<std::vector<std::string>> table_columns(Database& db, std::string_view table) {
    WYR_TRY(auto statement, db.prepare("SELECT name FROM pragma_table_info(?1)"));
    Statement query = std::move(statement);
    query.bind(1, table);
    std::vector<std::string> names;
    for (;;) {
        WYR_TRY(const auto row, query.step());
        if (!row) return names;
        if (query.column_type(0) == SQLITE_TEXT) names.push_back(query.column_text(0));
    }
}

bool has_column(const std::vector<std::string>& columns, std::string_view column) {
    for (const std::string& name : columns) {
        if (same_identifier(name, column)) return true;
    }
    return false;
}

}  // namespace wyr::log
