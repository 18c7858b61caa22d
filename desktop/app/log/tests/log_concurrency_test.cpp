// The log shared with other programs: their write locks are waited for up to the busy
// time-out, and an import holds the log's write lock only while it inserts.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fmt/format.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "duplicates.hpp"
#include "log_queries.hpp"
#include "log_test_support.hpp"
#include "other_logs.hpp"
#include "qso_db.hpp"

extern char** environ;

namespace wyr::log {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::contact;
using testing::LogTest;

// Whether another connection holds the file's write lock right now.
bool write_locked(const fs::path& path) {
    auto opened = Database::open(path, SQLITE_OPEN_READWRITE, std::chrono::milliseconds(0));
    if (!opened.ok()) return false;
    Database probe = std::move(opened).value();
    if (probe.exec("BEGIN IMMEDIATE").ok()) {
        (void)probe.exec("ROLLBACK");
        return false;
    }
    return true;
}

// The sqlite3 program holding the log's write lock for `seconds`.
pid_t sqlite3_holding_lock(const fs::path& path, int seconds) {
    const std::string script = fmt::format(
        "printf 'BEGIN IMMEDIATE;\\nINSERT INTO wyr_meta VALUES (\\047holder\\047, \\0471\\047);\\n.shell "
        "sleep "
        "{}\\nCOMMIT;\\n' | sqlite3 '{}'",
        seconds, path.string());
    std::string sh = "sh", dash_c = "-c", body = script;
    char* argv[] = {sh.data(), dash_c.data(), body.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawnp(&pid, "sh", nullptr, nullptr, argv, environ), 0);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!write_locked(path) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return pid;
}

bool have_sqlite3_program() {
    return std::system("command -v sqlite3 >/dev/null 2>&1") == 0;
}

TEST_F(LogTest, AnAddWaitsForTheSqlite3ProgramsWriteLockAndSucceeds) {
    if (!have_sqlite3_program())
        GTEST_SKIP() << "the sqlite3 program is not installed (scripts/install.sh installs it)";
    auto opened = open_qso_log(log_path);  // the program's own 8 s busy time-out
    Database db = std::move(opened).value();
    const pid_t holder = sqlite3_holding_lock(log_path, 3);
    ASSERT_TRUE(write_locked(log_path));
    const auto started = Clock::now();
    const auto added = insert_qso_if_new(db, contact("K1ABC"));
    const auto waited = Clock::now() - started;
    ASSERT_TRUE(added.ok()) << added.error().text;
    EXPECT_TRUE(added.value().has_value());
    EXPECT_GT(waited, std::chrono::milliseconds(1500));
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_EQ(testing::integer_of(db, "SELECT COUNT(*) FROM wyr_meta WHERE key = 'holder'"), 1);
}

TEST_F(LogTest, ALockHeldBeyondTheTimeOutFailsTheAddAndWritesNothing) {
    Database db = [&] {
        auto opened = open_qso_log(log_path, std::chrono::milliseconds(150));
        return std::move(opened).value();
    }();
    Database other = testing::raw_connection(log_path);
    testing::run_sql(other, "BEGIN IMMEDIATE");
    const auto added = insert_qso_if_new(db, contact("K1ABC"));
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error().text, "database is locked");
    EXPECT_EQ(added.error().code, ErrorCode::busy);
    testing::run_sql(other, "COMMIT");
    EXPECT_EQ(qso_count(db).value(), 0);
}

// The comparison of an import runs before its write lock, so the other program's writes
// wait only while the new rows go in, well inside any busy time-out.
TEST_F(LogTest, ASecondProgramsWritesGoOnDuringAnImport) {
    const fs::path other_log = folders.root() / "import" / "qso_log.sqlite3";
    {
        Database source = open_qso_log(other_log).value();
        Transaction transaction = Transaction::begin(source).value();
        QsoInserter inserter = QsoInserter::prepare(source).value();
        for (int i = 0; i < 10000; ++i)
            ASSERT_TRUE(inserter.insert(contact("IMPORT" + std::to_string(i), "20m", i)).ok());
        ASSERT_TRUE(transaction.commit().ok());
    }
    Database db = open_qso_log(log_path).value();  // the program's own busy time-out
    std::atomic<bool> importing = true;
    std::atomic<int> failed_writes = 0;
    std::atomic<int> writes = 0;
    Clock::duration longest{};
    std::thread second_program([&] {
        Database other = testing::raw_connection(log_path);
        sqlite3_busy_timeout(other.handle(), static_cast<int>(kOwnLogBusyTimeout.count()));
        for (int n = 0; importing || n < 5; ++n) {
            const auto started = Clock::now();
            const std::string sql = fmt::format(
                "INSERT INTO qso_log (call,grid,band,mode,freq_hz,time_ms,rst_sent,rst_rcvd) "
                "VALUES ('OTHER{}','','20m','FT8',0,{},'','')",
                n, -n);
            if (other.exec(sql.c_str()).ok()) {
                ++writes;
            } else {
                ++failed_writes;
            }
            longest = std::max(longest, Clock::now() - started);
            // A program logging as fast as it can still pauses between contacts.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const auto merged = merge_other_log(db, other_log.string());
    importing = false;
    second_program.join();
    ASSERT_TRUE(merged.ok()) << merged.error().text;
    EXPECT_EQ(merged.value().added, 10000);
    EXPECT_EQ(failed_writes, 0);
    EXPECT_LT(longest, kOwnLogBusyTimeout);
    std::printf("the second program's longest write took %.1f ms\n",
                std::chrono::duration<double, std::milli>(longest).count());
    EXPECT_EQ(qso_count(db).value(), 10000 + writes);
}

}  // namespace
}  // namespace wyr::log
