// Opening the program's log on first use: the shared log or the own one, the one-time
// takeover of the older log, the identity check, and the daily backup.
#include "qso_db.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "duplicates.hpp"
#include "files.hpp"
#include "log_queries.hpp"
#include "log_test_support.hpp"

namespace wyr::log {
namespace {

namespace fs = std::filesystem;
using testing::contact;

// Drives QsoDb as the program does: a test lays out files in temporary folders, builds a QsoDb
// over them, runs commands through with_log and then looks at what was left behind. The results
// are read from facts(), from the takeover marker in the shared log, from the accepted identity
// file and from the backup folder. Building another QsoDb over the same folders plays the next
// start of the program. The clock is the fixture's `now`, so a day passes by adding kDay. A
// command is run before facts() is read, and a run is ended before its files are copied or
// damaged.
constexpr std::int64_t kDay = 86'400'000;
// 2024-01-15 12:00 UTC.
constexpr std::int64_t kQsoNoon = 1'705'320'000'000;

class Opening : public ::testing::Test {
protected:
    // Must stay the first member: the paths below are initialised from it, in order of
    // declaration.
    wyr::testing::ScopedFolders folders;
    fs::path shared_log = folders.data_home() / "QuorvaneHamRadio" / "qso_log.sqlite3";
    fs::path own_log = folders.data_home() / std::string(kAppIdentifier) / "qso_log.sqlite3";
    fs::path backups = folders.home() / "Documents" / "QuorvaneHamRadio" / "Backups";
    fs::path accepted = folders.config_home() / std::string(kAppIdentifier) / "shared_log_id.txt";
    std::int64_t now = kQsoNoon;

    // The clock lambda holds `this`, so the QsoDb must not outlive the fixture, and a later change
    // of `now` reaches a run already built. The places are the program's default ones; only the
    // busy time-out is cut to 200 ms, so that the test with a locked log fails fast. An error from
    // default_log_places is passed on as it is.
    std::unique_ptr<QsoDb> program_run() {
        return std::make_unique<QsoDb>(
            [] {
                auto places = default_log_places();
                if (places.ok()) {
                    LogPlaces quick = places.value();
                    quick.busy_timeout = std::chrono::milliseconds(200);
                    return Result<LogPlaces>(quick);
                }
                return places;
            },
            [this] { return now; });
    }
    // Answers -1 on failure, which no expected count equals, so a failed command cannot pass for
    // an empty log.
    static std::int64_t count(QsoDb& db) {
        const auto counted = db.with_log([](Database& log) { return qso_count(log); });
        EXPECT_TRUE(counted.ok()) << counted.error().text;
        return counted.ok() ? counted.value() : -1;
    }
    // The contacts differ only in `i`, and insert_qso_if_new leaves out those already there.
    // Calling this with 501 after 500 therefore adds one contact, not 501.
    void older_log_with(int contacts) {
        Database older = open_qso_log(own_log).value();
        for (int i = 0; i < contacts; ++i)
            ASSERT_TRUE(insert_qso_if_new(older, contact("K1ABC", "20m", i)).ok());
    }
    // Reads through a connection of its own. open_qso_log makes a missing file, so call this only
    // after a run that should have made the shared log. No value means that no marker was written,
    // which is different from the marker "0".
    std::optional<std::string> mark() {
        Database shared = open_qso_log(shared_log).value();
        return read_meta(shared, "merged:" + std::string(kAppIdentifier)).value();
    }
    // A missing file reads as an empty string, since the stream fails to open and yields nothing.
    std::string file(const fs::path& path) {
        std::ifstream in(path);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // The check comes first because directory_iterator throws on a missing folder. Every entry in
    // the folder is counted, whatever its name.
    std::size_t backup_count() {
        if (!fs::exists(backups)) return 0;
        return std::distance(fs::directory_iterator(backups), fs::directory_iterator());
    }
};

TEST_F(Opening, TheFirstRunTakesOverTheOlderLogOnceAndRemembersTheIdentity) {
    older_log_with(500);
    auto run = program_run();
    EXPECT_EQ(count(*run), 500);
    const SharedLogFacts facts = run->facts().value();
    EXPECT_EQ(facts.path, shared_log.string());
    EXPECT_TRUE(facts.shared);
    EXPECT_EQ(facts.problem, "");
    EXPECT_EQ(facts.id.size(), 24u);
    EXPECT_FALSE(facts.pending_id);
    EXPECT_EQ(facts.backup_dir, backups.string());
    EXPECT_EQ(mark(), std::optional<std::string>("500"));
    EXPECT_EQ(file(accepted), facts.id);
    EXPECT_TRUE(fs::exists(backups / "qso_log_2024-01-15.sqlite3"));
    // Ends the first run, as leaving the program would, before the older log grows.
    run.reset();

    // The next run takes over only what reached the older log since.
    older_log_with(501);
    auto next = program_run();
    EXPECT_EQ(count(*next), 501);
    // 501 contacts less the 500 already marked leaves 1; taken_over counts this run's takeover,
    // not the total.
    EXPECT_EQ(next->facts().value().taken_over, 1);
    EXPECT_EQ(mark(), std::optional<std::string>("501"));
    EXPECT_EQ(next->facts().value().id, facts.id);
    EXPECT_FALSE(next->facts().value().pending_id);
    // Both runs fall on the same day, so the second adds no further backup file.
    EXPECT_EQ(backup_count(), 1u);
}

// A damaged shared log sends a run's contacts to the own log; each restore of a backup takes
// them over, however often it happens, and contacts cleared from the shared log stay cleared.
TEST_F(Opening, ContactsLoggedWhileTheSharedLogWasDamagedComeOverAfterEachRestore) {
    // ASSERT_TRUE only leaves this lambda, not the test, so the steps after a failed add still
    // run.
    const auto add = [](QsoDb& db, const std::string& call) {
        const auto added = db.with_log([&](Database& log) { return insert_qso_if_new(log, contact(call)); });
        ASSERT_TRUE(added.ok()) << added.error().text;
    };
    // Copies the main database file alone. The run must have ended first, or contacts still in the
    // -wal file would be missing from the copy.
    const auto keep_copy = [&](const std::string& name) {
        fs::copy_file(shared_log, folders.root() / name, fs::copy_options::overwrite_existing);
    };
    // 4096 bytes of 'x' carry no SQLite header, so the file is refused as a database. The side
    // files go too, so that nothing of the old log is left beside the damaged or the restored
    // file.
    const auto damage = [&] {
        std::ofstream(shared_log, std::ios::trunc) << std::string(4096, 'x');
        fs::remove(shared_log.string() + "-wal");
        fs::remove(shared_log.string() + "-shm");
    };
    const auto restore = [&](const std::string& name) {
        fs::copy_file(folders.root() / name, shared_log, fs::copy_options::overwrite_existing);
    };
    // The contacts are added before the check, so `shared` being false shows that the run that
    // took them was on the own log.
    const auto damaged_run = [&](std::vector<std::string> calls) {
        auto run = program_run();
        for (const std::string& call : calls) add(*run, call);
        EXPECT_FALSE(run->facts().value().shared);
    };
    // count() comes first because it is the command that opens the log; the answer is how many
    // contacts that opening took over.
    const auto taken_over_at_next_run = [&](std::int64_t expected_count) {
        auto run = program_run();
        EXPECT_EQ(count(*run), expected_count);
        EXPECT_TRUE(run->facts().value().shared);
        return run->facts().value().taken_over;
    };

    {
        // The inner scope closes the log before keep_copy reads its file.
        auto run = program_run();
        add(*run, "K1AAA");
        add(*run, "K1AAB");
    }
    keep_copy("before.sqlite3");
    damage();
    damaged_run({"W1AAA", "W1AAB", "W1AAC"});
    restore("before.sqlite3");
    // The restored copy holds 2 contacts and the own log 3, which makes 5.
    EXPECT_EQ(taken_over_at_next_run(5), 3);
    keep_copy("after_first.sqlite3");

    damage();
    damaged_run({"W2AAA", "W2AAB"});
    restore("after_first.sqlite3");
    // The copy restored here already holds the first 3 of the own log's contacts and the marker
    // for them. Of the 5 now in the own log only the last 2 are new: 5 + 2 = 7.
    EXPECT_EQ(taken_over_at_next_run(7), 2);
    EXPECT_EQ(mark(), std::optional<std::string>("5"));
    EXPECT_EQ(taken_over_at_next_run(7), 0);

    {
        auto run = program_run();
        ASSERT_TRUE(run->with_log([](Database& log) { return clear_contacts(log); }).ok());
    }
    // Clearing removes the contacts but not the memory of the takeover; otherwise the 5 in the own
    // log would come back here.
    EXPECT_EQ(taken_over_at_next_run(0), 0);

    // An older log made anew (its identities start again) is taken over whole.
    fs::remove(own_log);
    // The new log's identities 1 and 2 lie below the marker of 5, so comparing with that number
    // alone would pass over both.
    older_log_with(2);
    EXPECT_EQ(taken_over_at_next_run(2), 2);
}

TEST_F(Opening, AnOlderLogWithoutContactsIsMarkedWithNone) {
    older_log_with(0);
    // The temporary run is destroyed at the end of this statement, so mark() opens the log after
    // it has closed.
    EXPECT_EQ(count(*program_run()), 0);
    EXPECT_EQ(mark(), std::optional<std::string>("0"));
}

TEST_F(Opening, WithoutAnOlderLogNothingIsTakenOverOrMarked) {
    auto run = program_run();
    EXPECT_EQ(count(*run), 0);
    EXPECT_EQ(mark(), std::nullopt);
    EXPECT_EQ(backup_count(), 0u) << "an empty log is not backed up";
}

TEST_F(Opening, AnOlderLogThatCannotBeReadIsTriedAgainAtTheNextRun) {
    fs::create_directories(own_log.parent_path());
    std::ofstream(own_log) << std::string(2048, 'x');
    EXPECT_EQ(count(*program_run()), 0);
    // No marker may be left after a failed reading, since it would make the next run treat the
    // older log as already taken over.
    EXPECT_EQ(mark(), std::nullopt);
    fs::remove(own_log);
    older_log_with(3);
    EXPECT_EQ(count(*program_run()), 3);
    EXPECT_EQ(mark(), std::optional<std::string>("3"));
}

TEST_F(Opening, TheAcceptedIdentityFile) {
    struct Case {
        const char* name;
        // Makes the file's text from the shared log's real identity, which is known only after the
        // first run.
        std::function<std::string(const std::string& id)> content;
        // `mismatch` expects the log's identity to be reported as pending; `rewritten` expects the
        // file to be replaced by that identity. A case with neither must leave the file byte for
        // byte as it was, line break included.
        bool mismatch;
        bool rewritten;
    };
    const Case cases[] = {
        {"another identity", [](const std::string&) { return std::string("0123456789abcdef01234567"); }, true,
         false},
        {"with a line break", [](const std::string& id) { return id + "\n"; }, false, false},
        {"only spaces", [](const std::string&) { return std::string("   "); }, false, true},
        {"empty", [](const std::string&) { return std::string(); }, false, true},
    };
    // The first run makes the shared log and so settles the identity that the cases compare with.
    const std::string id = [&] {
        auto run = program_run();
        (void)count(*run);
        return run->facts().value().id;
    }();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string content = c.content(id);
        // Each case writes the whole file again, so none depends on what the one before left
        // there.
        ASSERT_TRUE(write_config_file("shared_log_id.txt", content).ok());
        auto run = program_run();
        (void)count(*run);
        const auto facts = run->facts().value();
        EXPECT_EQ(facts.pending_id.has_value(), c.mismatch);
        if (c.mismatch) EXPECT_EQ(*facts.pending_id, id);
        EXPECT_EQ(file(accepted), c.rewritten ? id : content);
    }
}

TEST_F(Opening, ANewerProgramsSharedLogLeavesTheRunOnTheOwnLog) {
    {
        Database shared = open_qso_log(shared_log).value();
        // Only the schema entry is raised; the tables stay as open_qso_log made them, so the
        // refusal rests on this number alone.
        ASSERT_TRUE(write_meta(shared, "schema", "2").ok());
    }
    auto run = program_run();
    EXPECT_EQ(count(*run), 0);
    const auto facts = run->facts().value();
    EXPECT_FALSE(facts.shared);
    EXPECT_EQ(facts.path, own_log.string());
    EXPECT_EQ(facts.problem,
              shared_log.string() +
                  ": this log was made by a newer Quorvane Ham Radio program. Update this program "
                  "before using it.");
    // The joined text is empty only if both parts are.
    EXPECT_EQ(facts.id + facts.backup_dir, "");
    EXPECT_FALSE(fs::exists(accepted));
}

// A shared log that another program holds locked is still the log: the command fails and
// the next one tries again, rather than the run's contacts going to the older log.
TEST_F(Opening, ASharedLogLockedBeyondTheTimeOutFailsTheCommandAndIsRetried) {
    fs::create_directories(shared_log.parent_path());
    Database holder = testing::raw_connection(shared_log);
    // The rollback journal is set first because in WAL mode an exclusive transaction would still
    // let readers in. The insert leaves the transaction open, so the lock lasts until the COMMIT
    // below.
    testing::run_sql(
        holder,
        "PRAGMA journal_mode=DELETE; CREATE TABLE early (x); BEGIN EXCLUSIVE; INSERT INTO early VALUES (1)");
    auto run = program_run();
    const auto added = run->with_log([](Database& log) { return insert_qso_if_new(log, contact("K1ABC")); });
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error().text, "database is locked");
    // The own log was not even made, so the refused contact did not go there unnoticed.
    EXPECT_FALSE(fs::exists(own_log));
    testing::run_sql(holder, "COMMIT");
    // The same QsoDb opens the log now. The count is 0 because the failed insert is not kept and
    // repeated.
    EXPECT_EQ(count(*run), 0);
    EXPECT_TRUE(run->facts().value().shared);
}

TEST_F(Opening, AFailedOpeningIsRunWholeAgainByTheNextCommand) {
    // Folders standing where the two files belong make both openings fail.
    fs::create_directories(shared_log);
    fs::create_directories(own_log);
    auto run = program_run();
    const auto first = run->with_log([](Database& log) { return qso_count(log); });
    ASSERT_FALSE(first.ok());
    const auto refused = [](const fs::path& path) {
        return path.string() + ": unable to open database file: " + path.string() + " (Is a directory)";
    };
    EXPECT_EQ(first.error().text,
              refused(shared_log) + "; the program's own log did not open either: " + refused(own_log));
    // Only the shared path is freed. The own path is still a folder, so this also shows that an
    // older log that cannot be opened does not stop the shared one.
    fs::remove(shared_log);
    EXPECT_EQ(count(*run), 0);
    EXPECT_TRUE(run->facts().value().shared);
}

TEST_F(Opening, ARunAcrossMidnightMakesTheNewDaysBackupAndShowsFailures) {
    auto run = program_run();
    ASSERT_TRUE(run->with_log([](Database& log) { return insert_qso_if_new(log, contact("K1ABC")); }).ok());
    // The log was empty when it was opened, and the contact added later that day does not bring a
    // backup by itself.
    EXPECT_EQ(backup_count(), 0u);
    now += kDay;
    // No restart is needed: the first command after the date changes makes the backup, named for
    // 2024-01-16, one kDay after the start. The second command that day adds none.
    EXPECT_EQ(count(*run), 1);
    EXPECT_TRUE(fs::exists(backups / "qso_log_2024-01-16.sqlite3"));
    EXPECT_EQ(count(*run), 1);
    EXPECT_EQ(backup_count(), 1u);

    // A backup folder that has become a file: the failure is kept for the front end.
    fs::remove_all(backups);
    std::ofstream(backups) << "x";
    now += kDay;
    // A failed backup does not fail the command; it shows only in facts().
    EXPECT_EQ(count(*run), 1);
    EXPECT_NE(run->facts().value().backup_problem, "");
    fs::remove(backups);
    now += kDay;
    EXPECT_EQ(count(*run), 1);
    EXPECT_EQ(run->facts().value().backup_problem, "");
}

// Runs `work` in a child process that sees the data home as a read-only file system (a
// tmpfs of its own mount namespace, filled by `fill` first); answers what `work` answered,
// or nothing where this machine allows no such namespace.
std::optional<std::string> on_read_only_data_home(const fs::path& data_home,
                                                  const std::function<void()>& fill,
                                                  const std::function<std::string()>& work) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return std::nullopt;
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const pid_t child = ::fork();
    if (child == 0) {
        // A child stuck on a lock that a thread of the parent held at the fork ends by itself.
        ::alarm(30);
        ::close(pipe_ends[0]);
        const auto write_file = [](const char* path, const std::string& text) {
            std::ofstream(path) << text;
        };
        // The user namespace is what lets an ordinary user mount; the mount namespace keeps the
        // mounts within this child.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(2);
        // An unprivileged process may write gid_map only after setgroups is denied, so this order
        // matters. Each map keeps the one id as it is: uid 1000 gives "1000 1000 1".
        write_file("/proc/self/setgroups", "deny");
        write_file("/proc/self/uid_map", fmt::format("{} {} 1", uid, uid));
        write_file("/proc/self/gid_map", fmt::format("{} {} 1", gid, gid));
        fs::create_directories(data_home);
        // Made private first, so that the tmpfs does not spread to the mounts of the parent.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", data_home.c_str(), "tmpfs", 0, "size=16m") != 0) {
            ::_exit(2);
        }
        // Has to come before the remount, after which nothing can be written here.
        fill();
        if (::mount(nullptr, data_home.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) ::_exit(2);
        const std::string answer = work();
        (void)!::write(pipe_ends[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(pipe_ends[1]);
    std::string answer;
    char buffer[512];
    // Reads to the end before waiting for the child; waiting first could hang both if the answer
    // filled the pipe.
    for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by the alarm's signal counts as no answer, just as exit code 2 does.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return answer;
}

// On read-only media every log command names the shared log and the system's reason, not
// only the stand-in own log.
TEST_F(Opening, OnReadOnlyMediaTheCommandNamesTheSharedLogAndTheCause) {
    const auto add_on_read_only_media = [&](const std::function<void()>& fill) {
        return on_read_only_data_home(folders.data_home(), fill, [&] {
            auto run = program_run();
            const auto added =
                run->with_log([](Database& log) { return insert_qso_if_new(log, contact("K1ABC")); });
            return added.ok() ? std::string("added") : added.error().text;
        });
    };
    // The shared log's folder is left out, so the first error is about making that folder, while
    // the own log fails on the file itself.
    const auto answer = add_on_read_only_media([&] { fs::create_directories(own_log.parent_path()); });
    if (!answer) GTEST_SKIP() << "this machine allows no mount namespace for a read-only file system";
    EXPECT_EQ(*answer,
              shared_log.string() + ": unable to open database file: " + shared_log.string() +
                  " (its folder could not be made: Read-only file system); the program's own log did "
                  "not open either: " +
                  own_log.string() + ": unable to open database file: " + own_log.string() +
                  " (Read-only file system)");

    // Here a full run has made the shared log, so its error no longer mentions the folder. The own
    // log was never made and fails as before.
    const auto existing = add_on_read_only_media([&] {
        fs::create_directories(own_log.parent_path());
        auto run = program_run();
        EXPECT_EQ(count(*run), 0);
    });
    EXPECT_EQ(
        existing.value_or(""),
        shared_log.string() +
            ": unable to open database file (Read-only file system); the program's own log did not open "
            "either: " +
            own_log.string() + ": unable to open database file: " + own_log.string() +
            " (Read-only file system)");
}

TEST_F(Opening, WorkThatThrowsBreaksTheLockForLaterCommands) {
    auto run = program_run();
    // The return type is written out because a body that only throws would be deduced as void. The
    // exception reaches the caller, and from then on even a harmless count is refused.
    EXPECT_THROW((void)run->with_log([](Database&) -> Result<int> { throw std::runtime_error("x"); }),
                 std::runtime_error);
    const auto after = run->with_log([](Database& log) { return qso_count(log); });
    ASSERT_FALSE(after.ok());
    EXPECT_EQ(after.error().text, kPoisonedLock);
}

}  // namespace
}  // namespace wyr::log
