// The log's file: layout, migration of older layouts, the layout version and the identity.
#include "qso_database.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "duplicates.hpp"
#include "log_test_support.hpp"

namespace wyr::log {
namespace {

using testing::contact;
using testing::integer_of;
using testing::LogTest;
using testing::run_sql;
using testing::text_of;

// Checks the log file itself: the layout a new file gets, what opening does to older, newer or
// broken files, and the values kept in wyr_meta. Most tests prepare a file with plain SQL, open it
// through `open_qso_log`, and then look at the columns and stored values with direct queries. One
// test instead puts a counting layer between SQLite and the real file system, to see whether a
// commit reaches the disk. That layer must be in place before the log is opened and must outlast
// its connection.
std::vector<std::string> columns_of(Database& db) {
    return table_columns(db, "qso_log").value();
}

// While alive, the default SQLite file system of this process counts the syncs of write-ahead
// logs: a commit is on the disk, power loss or not, once its log has been synced.
class WalSyncCounter {
public:
    // Copies the default file system and replaces only what is needed to get hold of each file as
    // it is opened. Connections opened earlier keep the file system they started with and are not
    // counted.
    WalSyncCounter() {
        real_ = sqlite3_vfs_find(nullptr);
        vfs_ = *real_;
        vfs_.zName = "wal-sync-counter";
        // SQLite allocates this many bytes for each file, so there must be room for the wrapper
        // and for the real file's own data behind it.
        vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
        // The static `open` finds its counter through this pointer. It overwrites the copied
        // value, which is why the real file system is always called with its own structure.
        vfs_.pAppData = this;
        vfs_.xOpen = &open;
        // The 1 makes this the default, so a log opened without naming a file system goes through
        // it.
        sqlite3_vfs_register(&vfs_, 1);
    }
    // Connections must be closed by now, since their files still use the methods held in this
    // object.
    ~WalSyncCounter() {
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(real_, 1);
    }
    int syncs() const { return syncs_; }

private:
    // `base` has to stay the first member: SQLite handles each file as a sqlite3_file pointer, and
    // the casts back to File depend on both having the same address.
    struct File {
        sqlite3_file base;
        sqlite3_file* real;
        // The methods are plain functions without captures, so each file carries the way back to
        // its counter.
        WalSyncCounter* counter;
        bool wal;
    };
    static sqlite3_file* real_of(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

    // Opens the real file in the space behind the wrapper, then gives SQLite a method table whose
    // entries forward to it. Failures are passed on unchanged.
    static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
        auto* self = static_cast<WalSyncCounter*>(vfs->pAppData);
        auto* wrapped = reinterpret_cast<File*>(file);
        wrapped->real = reinterpret_cast<sqlite3_file*>(wrapped + 1);
        wrapped->counter = self;
        // SQLite states the kind of file in the flags, so the log is recognised without looking at
        // its name.
        wrapped->wal = (flags & SQLITE_OPEN_WAL) != 0;
        const int code = self->real_->xOpen(self->real_, name, wrapped->real, flags, out_flags);
        if (code != SQLITE_OK || wrapped->real->pMethods == nullptr) {
            // Null methods tell SQLite that there is no open file here for it to close.
            file->pMethods = nullptr;
            return code;
        }
        // The copy keeps the version number, which tells SQLite which of the later methods exist.
        // Each function is then replaced, because the real ones would otherwise be handed the
        // wrapper and read it as their own file structure.
        self->methods_ = *wrapped->real->pMethods;
        self->methods_.xClose = [](sqlite3_file* f) { return real_of(f)->pMethods->xClose(real_of(f)); };
        self->methods_.xSync = [](sqlite3_file* f, int sync_flags) {
            auto* w = reinterpret_cast<File*>(f);
            // Counted before forwarding, so the number is of syncs asked for; the real result
            // still goes back to SQLite.
            if (w->wal) ++w->counter->syncs_;
            return real_of(f)->pMethods->xSync(real_of(f), sync_flags);
        };
        self->methods_.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
            return real_of(f)->pMethods->xRead(real_of(f), b, n, o);
        };
        self->methods_.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
            return real_of(f)->pMethods->xWrite(real_of(f), b, n, o);
        };
        self->methods_.xTruncate = [](sqlite3_file* f, sqlite3_int64 n) {
            return real_of(f)->pMethods->xTruncate(real_of(f), n);
        };
        self->methods_.xFileSize = [](sqlite3_file* f, sqlite3_int64* n) {
            return real_of(f)->pMethods->xFileSize(real_of(f), n);
        };
        self->methods_.xLock = [](sqlite3_file* f, int l) {
            return real_of(f)->pMethods->xLock(real_of(f), l);
        };
        self->methods_.xUnlock = [](sqlite3_file* f, int l) {
            return real_of(f)->pMethods->xUnlock(real_of(f), l);
        };
        self->methods_.xCheckReservedLock = [](sqlite3_file* f, int* r) {
            return real_of(f)->pMethods->xCheckReservedLock(real_of(f), r);
        };
        self->methods_.xFileControl = [](sqlite3_file* f, int op, void* arg) {
            return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
        };
        self->methods_.xSectorSize = [](sqlite3_file* f) {
            return real_of(f)->pMethods->xSectorSize(real_of(f));
        };
        self->methods_.xDeviceCharacteristics = [](sqlite3_file* f) {
            return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f));
        };
        // Write-ahead logging keeps its index in shared memory, so the four methods from here on
        // must work for the log to open in that mode.
        self->methods_.xShmMap = [](sqlite3_file* f, int pg, int sz, int extend, void volatile** p) {
            return real_of(f)->pMethods->xShmMap(real_of(f), pg, sz, extend, p);
        };
        self->methods_.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
            return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
        };
        self->methods_.xShmBarrier = [](sqlite3_file* f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); };
        self->methods_.xShmUnmap = [](sqlite3_file* f, int del) {
            return real_of(f)->pMethods->xShmUnmap(real_of(f), del);
        };
        self->methods_.xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
            return real_of(f)->pMethods->xFetch(real_of(f), o, n, p);
        };
        self->methods_.xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) {
            return real_of(f)->pMethods->xUnfetch(real_of(f), o, p);
        };
        // Set last, once the table is complete; from here on SQLite calls the file through it.
        file->pMethods = &self->methods_;
        return code;
    }

    // Owned by SQLite; kept so that it can be called and made the default again.
    sqlite3_vfs* real_ = nullptr;
    // SQLite holds the address of this structure while it is registered, so the object must not be
    // moved or copied.
    sqlite3_vfs vfs_{};
    // Every file of the real file system has the same methods; one copy serves them all.
    sqlite3_io_methods methods_{};
    int syncs_ = 0;
};

// An answered contact survives a power loss: each commit syncs the write-ahead log.
TEST_F(LogTest, EveryCommitIsOnTheDiskBeforeItIsAnswered) {
    // Declared before the database, so it is destroyed after it and the files are closed while
    // their methods still exist.
    WalSyncCounter counter;
    Database db = open_log();
    EXPECT_EQ(integer_of(db, "PRAGMA synchronous"), 2) << "FULL";
    for (int i = 1; i <= 3; ++i) {
        const int before = counter.syncs();
        // A different time each round makes each contact new, so there is something to commit.
        ASSERT_TRUE(insert_qso_if_new(db, contact("K1ABC", "20m", i)).ok());
        // At least one, not exactly one, because a checkpoint may sync the log as well.
        EXPECT_GE(counter.syncs(), before + 1) << "commit " << i;
    }
}

TEST_F(LogTest, ANewLogHasTheWholeLayoutAndNoIdentityYet) {
    Database db = open_log();
    EXPECT_EQ(columns_of(db), (std::vector<std::string>{"id", "call", "grid", "band", "mode", "freq_hz",
                                                        "time_ms", "rst_sent", "rst_rcvd", "state", "power",
                                                        "comment", "my_call", "my_grid", "time_off_ms"}));
    EXPECT_EQ(integer_of(db,
                         "SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name IN "
                         "('idx_qso_log_call','idx_qso_log_time')"),
              2);
    EXPECT_EQ(text_of(db, "SELECT value FROM wyr_meta WHERE key='schema'"), "1");
    // Opening writes only the layout version; the identity appears when `ensure_log_id` is first
    // called.
    EXPECT_EQ(integer_of(db, "SELECT COUNT(*) FROM wyr_meta WHERE key='log_id'"), 0);
    EXPECT_EQ(text_of(db, "PRAGMA journal_mode"), "wal");
}

TEST_F(LogTest, OpeningTwiceChangesNothing) {
    { Database first = open_log(); }
    const auto size = std::filesystem::file_size(log_path);
    Database again = open_log();
    EXPECT_EQ(columns_of(again).size(), 15u);
    // The single row is the layout version: a second opening neither repeats it nor adds another.
    EXPECT_EQ(integer_of(again, "SELECT COUNT(*) FROM wyr_meta"), 1);
    EXPECT_EQ(std::filesystem::file_size(log_path), size);
}

TEST_F(LogTest, AnOlderLayoutGainsTheLaterColumnsWithNullInOldRows) {
    std::filesystem::create_directories(log_path.parent_path());
    run_sql(
        log_path,
        "CREATE TABLE qso_log (id INTEGER PRIMARY KEY AUTOINCREMENT, call TEXT NOT NULL, grid TEXT NOT NULL, "
        "band TEXT NOT NULL, mode TEXT NOT NULL, freq_hz INTEGER NOT NULL, time_ms INTEGER NOT NULL, "
        "rst_sent TEXT NOT NULL, rst_rcvd TEXT NOT NULL, state TEXT, power TEXT);"
        "INSERT INTO qso_log (call,grid,band,mode,freq_hz,time_ms,rst_sent,rst_rcvd) "
        "VALUES ('K1ABC','FN42','20m','FT8',14074000,1,'-1','-2');");
    Database db = open_log();
    // The file starts with 11 columns and gains comment, my_call, my_grid and time_off_ms.
    EXPECT_EQ(columns_of(db).size(), 15u);
    // Old rows hold NULL rather than empty text, so a value never recorded can be told from an
    // empty one.
    EXPECT_EQ(
        integer_of(
            db, "SELECT COUNT(*) FROM qso_log WHERE comment IS NULL AND my_call IS NULL AND my_grid IS NULL"),
        1);
}

// Column names count without regard to case, as SQLite counts them: a COMMENT column is the
// comment column, not a reason to refuse the file.
TEST_F(LogTest, AColumnInAnotherCaseIsTakenAsTheColumn) {
    std::filesystem::create_directories(log_path.parent_path());
    run_sql(
        log_path,
        "CREATE TABLE qso_log (id INTEGER PRIMARY KEY AUTOINCREMENT, call TEXT NOT NULL, grid TEXT NOT NULL, "
        "band TEXT NOT NULL, mode TEXT NOT NULL, freq_hz INTEGER NOT NULL, time_ms INTEGER NOT NULL, "
        "rst_sent TEXT NOT NULL, rst_rcvd TEXT NOT NULL, COMMENT TEXT)");
    Database db = open_log();
    // Ten columns plus the five absent ones. Adding comment beside COMMENT would fail in SQLite as
    // a duplicate name.
    EXPECT_EQ(columns_of(db).size(), 15u);
}

struct SchemaCase {
    const char* stored;
    const char* after;  // nullptr: refused as a newer program's log
};

TEST_F(LogTest, LayoutVersions) {
    // A version is one optional sign followed by digits. Values up to 1 are accepted and left as
    // written, even +1 and -3; 2 and 10 are refused. Text that does not parse, including a leading
    // space, a fraction or a number too large to hold, is replaced by 1.
    const SchemaCase cases[] = {
        {"1", "1"},   {"0", "0"}, {"-3", "-3"}, {"+1", "+1"}, {"2", nullptr}, {"10", nullptr},
        {"abc", "1"}, {"", "1"},  {" 1", "1"},  {"1.0", "1"}, {"+-1", "1"},   {"99999999999999999999", "1"},
    };
    for (const SchemaCase& c : cases) {
        SCOPED_TRACE(c.stored);
        // Each case needs a new file, since the previous one leaves its own version behind.
        std::filesystem::remove_all(log_path.parent_path());
        { Database db = open_log(); }
        {
            // A plain connection does no layout work, so it can store a version that
            // `open_qso_log` would replace or refuse.
            Database raw = testing::raw_connection(log_path);
            auto set = raw.prepare("UPDATE wyr_meta SET value = ?1 WHERE key = 'schema'");
            Statement update = std::move(set).value();
            ASSERT_TRUE(update.bind(1, std::string_view(c.stored)).run().ok());
        }
        auto opened = open_qso_log(log_path, std::chrono::milliseconds(500));
        if (c.after == nullptr) {
            ASSERT_FALSE(opened.ok());
            EXPECT_EQ(opened.error().text,
                      log_path.string() +
                          ": this log was made by a newer Quorvane Ham Radio program. Update this "
                          "program before using it.");
            continue;
        }
        ASSERT_TRUE(opened.ok()) << opened.error().text;
        Database db = std::move(opened).value();
        EXPECT_EQ(text_of(db, "SELECT value FROM wyr_meta WHERE key='schema'"), c.after);
    }
}

TEST_F(LogTest, AFolderThatCannotBeMadeNamesThePathTwice) {
    std::filesystem::create_directories(folders.root());
    // An ordinary file stands where the folder should be, so creating the folder fails whatever
    // rights the user has.
    std::ofstream(folders.root() / "file") << "x";
    const auto path = folders.root() / "file" / "qso_log.sqlite3";
    const auto opened = open_qso_log(path);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().text, path.string() + ": unable to open database file: " + path.string() +
                                       " (its folder could not be made: Not a directory)");
}

TEST_F(LogTest, AFileThatIsNotADatabaseFailsWithSqlitesTextNamingIt) {
    std::filesystem::create_directories(log_path.parent_path());
    // SQLite looks at the header only when it first reads the file, so the error may come from a
    // later statement than the open itself; the path must still be named.
    std::ofstream(log_path) << std::string(4096, 'x');
    const auto opened = open_qso_log(log_path);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().text, log_path.string() + ": file is not a database");
}

TEST_F(LogTest, TheIdentityIsMadeOnceFromRandomBytesAndAStoredOneIsKept) {
    Database db = open_log();
    const auto id = ensure_log_id(db);
    ASSERT_TRUE(id.ok()) << id.error().text;
    // Twelve bytes written as 24 lower-case hexadecimal digits.
    EXPECT_EQ(id.value().size(), 24u);
    EXPECT_EQ(id.value().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(ensure_log_id(db).value(), id.value());
    Database other = open_log();
    EXPECT_NE(ensure_log_id(other).value(), "") << "a second connection reads the same identity";
    EXPECT_EQ(ensure_log_id(other).value(), id.value());

    run_sql(db, "UPDATE wyr_meta SET value = 'not hex at all' WHERE key = 'log_id'");
    // A stored identity is returned as it stands, without a check of its form, so a log never
    // changes identity once it has one.
    EXPECT_EQ(ensure_log_id(db).value(), "not hex at all");
}

TEST_F(LogTest, MetaValuesAreReplacedAndAbsentKeysAreNone) {
    Database db = open_log();
    // An absent key is a successful read without a value, distinct from a failed one.
    EXPECT_FALSE(read_meta(db, "merged:x").value().has_value());
    ASSERT_TRUE(write_meta(db, "merged:x", "5").ok());
    ASSERT_TRUE(write_meta(db, "merged:x", "7").ok());
    EXPECT_EQ(read_meta(db, "merged:x").value(), std::optional<std::string>("7"));
}

TEST_F(LogTest, IdentitiesOfDeletedRowsAreNeverGivenAgain) {
    Database db = open_log();
    std::set<std::int64_t> ids;
    for (int i = 0; i < 3; ++i) ids.insert(*insert_qso_if_new(db, contact("K1ABC", "20m", i)).value());
    // Deleting all rows would let a plain integer key start again at 1; AUTOINCREMENT remembers
    // the highest identity ever given.
    run_sql(db, "DELETE FROM qso_log");
    const std::int64_t next = *insert_qso_if_new(db, contact("K1ABC", "20m", 0)).value();
    // The set is sorted, so its last element is the highest identity used before.
    EXPECT_GT(next, *ids.rbegin());
}

}  // namespace
}  // namespace wyr::log
