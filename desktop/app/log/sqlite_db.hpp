#pragma once
// A thin owner of SQLite connections and statements: every SQL text of the log goes through
// `prepare` with its outside values bound, and every failure comes back as SQLite's own text.
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "wyr/result.hpp"

namespace wyr::log {

class Statement;

class Database {
public:
    // Opens `path` with SQLite's flags (SQLITE_OPEN_*). Failure: SQLite's message, ": ", the
    // path and, when the system refused, its reason in brackets.
    static Result<Database> open(const std::filesystem::path& path, int flags,
                                 std::chrono::milliseconds busy_timeout);
    Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
    Database& operator=(Database&& other) noexcept;
    ~Database();

    // Runs one or more statements without results.
    Result<> exec(const char* sql);
    Result<Statement> prepare(std::string_view sql);

    std::int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
    std::int64_t changes() const { return sqlite3_changes64(db_); }
    bool in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }
    // The message and the primary result code of the connection's latest failure.
    std::string error_text() const { return sqlite3_errmsg(db_); }
    int error_code() const { return sqlite3_errcode(db_) & 0xff; }
    sqlite3* handle() const { return db_; }

private:
    explicit Database(sqlite3* db) : db_(db) {}
    sqlite3* db_ = nullptr;
};

class Statement {
public:
    Statement(Statement&& other) noexcept : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}
    Statement& operator=(Statement&&) = delete;
    ~Statement() { sqlite3_finalize(stmt_); }

    // Parameters count from 1, as in the SQL text's ?1, ?2, ...; the text is copied.
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, std::string_view text);

    // True with a row to read, false once the statement is done; failure: SQLite's text.
    Result<bool> step();
    // Steps a statement without rows (or ignores them) to its end.
    Result<> run();
    // The single integer of a statement such as SELECT COUNT(*).
    Result<std::int64_t> single_integer();
    // Ready to run again with new bindings.
    void reset();

    int column_type(int column) const { return sqlite3_column_type(stmt_, column); }
    std::int64_t column_int64(int column) const { return sqlite3_column_int64(stmt_, column); }
    double column_double(int column) const { return sqlite3_column_double(stmt_, column); }
    // The value as text (SQLite's rendering for numbers, empty for NULL).
    std::string column_text(int column) const;
    // The same without a copy, valid until the next step or reset.
    std::string_view column_view(int column) const;

private:
    friend class Database;
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    sqlite3* db_;
    sqlite3_stmt* stmt_;
    // A bind failure (only an index out of range or no memory) surfaces at the next step.
    int bind_error_ = SQLITE_OK;
};

// An explicit transaction, rolled back unless it was committed.
class Transaction {
public:
    // "BEGIN IMMEDIATE" takes the write lock at once (waiting up to the busy time-out), so a
    // check and the write that depends on it see the same log.
    static Result<Transaction> begin(Database& db, const char* begin_sql = "BEGIN IMMEDIATE");
    Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();

    // On failure the transaction is rolled back.
    Result<> commit();

private:
    explicit Transaction(Database& db) : db_(&db) {}
    Database* db_;
};

// `text` followed by the system's reason for the connection's latest failure in brackets
// ("unable to open database file (Read-only file system)"), when the system gave one.
std::string with_system_cause(sqlite3* db, std::string text);

// A text quoted as an SQL identifier: in double quotes with its own double quotes doubled.
std::string quoted_identifier(std::string_view name);

}  // namespace wyr::log
