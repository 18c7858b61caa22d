#pragma once
// QsoDb, the program's log as its commands reach it: the connection, opened by the first
// command that needs it and kept for the run, and the facts about the shared log that the
// front end shows. Opening picks the log shared by the maker's programs (the program's own
// older log when the shared one cannot be opened), takes over what the older log holds and
// the shared one lacks, makes sure of the identity, makes the day's backup and compares the
// identity with the one the user accepted last.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "applog.hpp"
#include "sqlite_db.hpp"
#include "wyr/result.hpp"

namespace wyr::log {

inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";
inline constexpr std::string_view kAcceptedIdentityFile = "shared_log_id.txt";

// Where the log's files lie and the clock its backups are named by; tests give their own.
struct LogPlaces {
    std::filesystem::path shared_log;
    std::filesystem::path own_log;
    // Failure: why there is no backup folder (the log then opens without backups).
    Result<std::filesystem::path> backup_dir;
    std::chrono::milliseconds busy_timeout{8000};
};

// The computer's clock in ms since 1970, not the corrected one: backups are named by the
// computer's date, as every program sharing the backup folder names them.
std::int64_t system_now_ms();

// The shared log in the user's data home under "QuorvaneHamRadio", the own log in the
// application data folder, backups in the shared documents folder.
Result<LogPlaces> default_log_places();

struct SharedLogFacts {
    std::string path;
    // Why the shared log did not open, when the own log is used instead.
    std::string problem;
    std::string id;
    std::string backup_dir;
    // Why the latest daily backup failed; empty when it succeeded.
    std::string backup_problem;
    // The log's identity when it is not the one last accepted on this computer.
    std::optional<std::string> pending_id;
    // Contacts of the program's own log added to the shared log at this opening.
    std::int64_t taken_over = 0;
    bool shared = false;
};

class QsoDb {
public:
    explicit QsoDb(std::function<Result<LogPlaces>()> places = default_log_places,
                   std::function<std::int64_t()> clock = system_now_ms);

    // Runs `work(Database&)`, which answers a Result, with the log open (opened first when
    // needed, the day's backup made when the UTC day has changed), holding the connection
    // lock throughout so that log work never interleaves.
    template <class Work>
    auto with_log(Work&& work) -> decltype(work(std::declval<Database&>())) {
        using Answer = decltype(work(std::declval<Database&>()));
        std::optional<Answer> answer;
        const bool ran = connection_mutex_.run_locked([&] {
            if (auto opened = ensure_open(); !opened.ok()) {
                answer = Answer(opened.error());
                return;
            }
            answer = work(*db_);
        });
        if (!ran) return Answer::failure(ErrorCode::internal, std::string(kPoisonedLock));
        return std::move(*answer);
    }

    // Closes the connection (SQLite then folds its write-ahead log into the file); a later
    // command opens the log again.
    void close();

    Result<SharedLogFacts> facts();
    // Takes the pending identity out of the facts, answering it.
    Result<std::optional<std::string>> take_pending_id();
    // The backup folder of the places; failure: why there is none.
    Result<std::filesystem::path> backup_folder();
    std::int64_t now_ms() const { return clock_(); }

private:
    Result<> ensure_open();
    Result<> open_log();
    // Adds the own log's contacts that the shared log lacks; answers how many.
    std::int64_t take_over_own_log(const LogPlaces& places);
    void check_accepted_identity(SharedLogFacts& facts);
    // The day's copy when none was made yet this UTC day; a failure is logged and kept in
    // the facts.
    void daily_backup_when_due();
    Result<> update_facts(const std::function<void(SharedLogFacts&)>& change);

    const std::function<Result<LogPlaces>()> places_;
    const std::function<std::int64_t()> clock_;
    // Guards db_, backup_folder_ and backup_day_; taken before facts_mutex_.
    BreakableMutex connection_mutex_;
    std::optional<Database> db_;
    // Set while the shared log is open and has a backup folder.
    std::optional<std::filesystem::path> backup_folder_;
    std::optional<std::int64_t> backup_day_;
    BreakableMutex facts_mutex_;
    SharedLogFacts facts_;  // guarded by facts_mutex_
};

}  // namespace wyr::log
