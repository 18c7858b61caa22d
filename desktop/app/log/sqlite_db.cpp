/*
 * Turns SQLite's C calls into owning objects whose failures come back as a Result. Database::open
 * yields the connection, prepare hands out statements that borrow its handle, and values bound to
 * a statement are used by the steps that follow. A Statement must be gone before its Database
 * closes, because sqlite3_close refuses while a statement is not finalized. A Transaction keeps a
 * pointer to the Database object, so that object must neither move nor die before it.
 */
#include "sqlite_db.hpp"

#include <system_error>

namespace wyr::log {
namespace {

// A log another program holds locked may take the write later; any other failure is the
// file's or the disk's.
ErrorCode code_of(int sqlite_code) {
    // Extended codes keep the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517
    // & 0xff gives 5, SQLITE_BUSY.
    const int primary = sqlite_code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? ErrorCode::busy : ErrorCode::io;
}

}  // namespace

std::string with_system_cause(sqlite3* db, std::string text) {
    if (db == nullptr) return text;
    // Only these failures come from the system; after others the system's error is stale.
    switch (sqlite3_errcode(db) & 0xff) {
        case SQLITE_CANTOPEN:
        case SQLITE_IOERR:
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_FULL:
            break;
        default:
            return text;
    }
    if (const int code = sqlite3_system_errno(db); code != 0)
        text += " (" + std::generic_category().message(code) + ")";
    return text;
}

Result<Database> Database::open(const std::filesystem::path& path, int flags,
                                std::chrono::milliseconds busy_timeout) {
    sqlite3* db = nullptr;
    const int code = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (code != SQLITE_OK) {
        // SQLite usually leaves a handle even when opening fails, and null only when it has no
        // memory for one. Both texts are built before the close, which frees the handle they are
        // read from.
        const std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
        const std::string described = with_system_cause(db, text + ": " + path.string());
        sqlite3_close(db);
        return Result<Database>::failure(code_of(code), described);
    }
    sqlite3_busy_timeout(db, static_cast<int>(busy_timeout.count()));
    return Database(db);
}

Database& Database::operator=(Database&& other) noexcept {
    // Without this check a self-move would close the connection and then keep the dangling handle.
    if (this != &other) {
        sqlite3_close(db_);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

Database::~Database() {
    sqlite3_close(db_);
}

Result<> Database::exec(const char* sql) {
    if (const int code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); code != SQLITE_OK)
        return Result<>::failure(code_of(code), error_text());
    return success();
}

Result<Statement> Database::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return Result<Statement>::failure(ErrorCode::io, error_text());
    }
    return Statement(db_, stmt);
}

Statement& Statement::bind(int index, std::int64_t value) {
    const int code = sqlite3_bind_int64(stmt_, index, value);
    // The first failure is kept, so a later bind that succeeds cannot hide it.
    if (bind_error_ == SQLITE_OK) bind_error_ = code;
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    const int code =
        sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (bind_error_ == SQLITE_OK) bind_error_ = code;
    return *this;
}

Result<bool> Statement::step() {
    if (bind_error_ != SQLITE_OK) return Result<bool>::failure(ErrorCode::io, sqlite3_errstr(bind_error_));
    const int code = sqlite3_step(stmt_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    return Result<bool>::failure(code_of(code), sqlite3_errmsg(db_));
}

Result<> Statement::run() {
    for (;;) {
        WYR_TRY(const auto stepped, step());
        if (!stepped) return success();
    }
}

Result<std::int64_t> Statement::single_integer() {
    WYR_TRY(const auto stepped, step());
    if (!stepped) return Result<std::int64_t>::failure(ErrorCode::internal, "the query gave no row");
    return column_int64(0);
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    // sqlite3_reset alone keeps the old bindings; once cleared, a parameter not bound again reads
    // as NULL.
    sqlite3_clear_bindings(stmt_);
    bind_error_ = SQLITE_OK;
}

std::string Statement::column_text(int column) const {
    return std::string(column_view(column));
}

std::string_view Statement::column_view(int column) const {
    // The text is fetched before its length, since sqlite3_column_text may convert the value and
    // so change the byte count.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (text == nullptr) return {};
    return std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

Result<Transaction> Transaction::begin(Database& db, const char* begin_sql) {
    if (auto begun = db.exec(begin_sql); !begun.ok()) return begun.error();
    return Transaction(db);
}

Transaction::~Transaction() {
    // SQLite ends the transaction itself after some errors, and a ROLLBACK would then fail; db_ is
    // null after a move or a commit.
    if (db_ && db_->in_transaction()) (void)db_->exec("ROLLBACK");
}

Result<> Transaction::commit() {
    // Taking the pointer leaves the destructor nothing to do, and means commit may be called only
    // once.
    Database* db = std::exchange(db_, nullptr);
    auto committed = db->exec("COMMIT");
    // A COMMIT refused as busy leaves the transaction open, so it is ended here.
    if (!committed.ok() && db->in_transaction()) (void)db->exec("ROLLBACK");
    return committed;
}

std::string quoted_identifier(std::string_view name) {
    std::string quoted = "\"";
    for (const char c : name) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

}  // namespace wyr::log
