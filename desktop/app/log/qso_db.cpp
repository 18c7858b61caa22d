#include "qso_db.hpp"

#include <fmt/format.h>
#include <charconv>
#include <chrono>
#include <system_error>

#include "backups.hpp"
#include "files.hpp"
#include "other_logs.hpp"
#include "qso_database.hpp"
#include "text_case.hpp"

namespace wyr::log {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kLogFileName = "qso_log.sqlite3";

// The number of contacts taken over from the program's own log, and the highest identity in
// that log taken over so far.
std::string merged_key() {
    return "merged:" + std::string(kAppIdentifier);
}
std::string taken_through_key() {
    return "merged_id:" + std::string(kAppIdentifier);
}

// A meta key's value as a whole number; none when absent, unreadable or not a number.
std::optional<std::int64_t> stored_number(Database& db, const std::string& key) {
    const auto stored = read_meta(db, key);
    if (!stored.ok() || !stored.value()) return std::nullopt;
    std::int64_t value = 0;
    const std::string& text = *stored.value();
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::int64_t system_now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

Result<LogPlaces> default_log_places() {
    WYR_TRY(auto data, app_data_dir());
    // The application data folder lies in the user's data home, this platform's roaming folder.
    const fs::path roaming = data.parent_path();
    return LogPlaces{roaming / kSharedDocumentsFolderName / kLogFileName, data / kLogFileName, backup_dir()};
}

QsoDb::QsoDb(std::function<Result<LogPlaces>()> places, std::function<std::int64_t()> clock)
    : places_(std::move(places)), clock_(std::move(clock)) {}

void QsoDb::close() {
    (void)connection_mutex_.run_locked([&] { db_.reset(); });
}

Result<SharedLogFacts> QsoDb::facts() {
    std::optional<SharedLogFacts> copy;
    if (!facts_mutex_.run_locked([&] { copy = facts_; }))
        return Result<SharedLogFacts>::failure(ErrorCode::internal, std::string(kPoisonedLock));
    return std::move(*copy);
}

Result<std::optional<std::string>> QsoDb::take_pending_id() {
    std::optional<std::string> pending;
    if (!facts_mutex_.run_locked([&] { pending = std::exchange(facts_.pending_id, std::nullopt); })) {
        return Result<std::optional<std::string>>::failure(ErrorCode::internal, std::string(kPoisonedLock));
    }
    return pending;
}

Result<fs::path> QsoDb::backup_folder() {
    WYR_TRY(const auto places, places_());
    return places.backup_dir;
}

Result<> QsoDb::update_facts(const std::function<void(SharedLogFacts&)>& change) {
    if (!facts_mutex_.run_locked([&] { change(facts_); }))
        return Result<>::failure(ErrorCode::internal, std::string(kPoisonedLock));
    return success();
}

Result<> QsoDb::ensure_open() {
    if (!db_) return open_log();
    daily_backup_when_due();
    return success();
}

Result<> QsoDb::open_log() {
    WYR_TRY(const auto resolved, places_());
    const LogPlaces& places = resolved;
    bool locked = false;
    auto shared = open_qso_log(places.shared_log, places.busy_timeout, &locked);
    if (!shared.ok()) {
        // A log that another program holds is still the log: its contacts must not go to the
        // older one for the rest of the run. The next command tries again.
        if (locked) return shared.error();
        auto opened_own = open_qso_log(places.own_log, places.busy_timeout);
        // The shared log's failure is the one to fix; the own log is only its stand-in.
        if (!opened_own.ok()) {
            return Result<>::failure(opened_own.error().code,
                                     shared.error().text + "; the program's own log did not open either: " +
                                         opened_own.error().text);
        }
        Database own = std::move(opened_own).value();
        program_log_line("log",
                         "the shared log did not open, using the program's own: " + shared.error().text);
        db_ = std::move(own);
        backup_folder_.reset();
        SharedLogFacts facts;
        facts.path = places.own_log.string();
        facts.problem = shared.error().text;
        return update_facts([&](SharedLogFacts& f) { f = std::move(facts); });
    }
    db_ = std::move(shared).value();
    const std::int64_t taken_over = take_over_own_log(places);
    const auto id = ensure_log_id(*db_);
    if (!id.ok()) {
        db_.reset();
        return id.error();
    }
    SharedLogFacts facts;
    facts.path = places.shared_log.string();
    facts.id = id.value();
    facts.shared = true;
    facts.taken_over = taken_over;
    check_accepted_identity(facts);
    if (places.backup_dir.ok()) {
        facts.backup_dir = places.backup_dir.value().string();
        backup_folder_ = places.backup_dir.value();
    } else {
        backup_folder_.reset();
        facts.backup_problem = places.backup_dir.error().text;
    }
    backup_day_.reset();
    if (auto stored = update_facts([&](SharedLogFacts& f) { f = std::move(facts); }); !stored.ok())
        return stored;
    daily_backup_when_due();
    return success();
}

std::int64_t QsoDb::take_over_own_log(const LogPlaces& places) {
    std::error_code ec;
    if (!fs::exists(places.own_log, ec)) return 0;
    const std::string own = places.own_log.string();
    // Contacts reach the own log whenever the shared one fails to open, so it is taken over at
    // every opening, from the row after the last one taken over: a shared log restored from a
    // backup carries the mark of its day and gets the later rows, and contacts that the user
    // cleared from the shared log do not come back.
    const auto highest = highest_other_id(own);
    if (!highest.ok()) {
        program_log_line("log", "taking over the program's own log failed: " + highest.error().text);
        return 0;
    }
    const std::optional<std::int64_t> through = stored_number(*db_, taken_through_key());
    const std::optional<std::int64_t> count = stored_number(*db_, merged_key());
    // An own log made anew since has identities below the mark; all of its rows are new then.
    const std::int64_t after = through.value_or(0) > highest.value() ? 0 : through.value_or(0);
    if (through == highest.value() && count) return 0;
    const auto merged = merge_other_log(*db_, own, after);
    if (!merged.ok()) {
        // No mark moves: the next opening tries again.
        program_log_line("log", "taking over the program's own log failed: " + merged.error().text);
        return 0;
    }
    if (merged.value().skipped > 0) {
        program_log_line("log", "taking over the program's own log: " +
                                    std::to_string(merged.value().skipped) + " unreadable rows left behind");
    }
    const std::int64_t added = merged.value().added;
    (void)write_meta(*db_, merged_key(), std::to_string(count.value_or(0) + added));
    (void)write_meta(*db_, taken_through_key(), std::to_string(highest.value()));
    if (added > 0) {
        program_log_line(
            "log",
            fmt::format("{} contacts of the program's own log {} were added to the shared log", added, own));
    }
    return added;
}

void QsoDb::check_accepted_identity(SharedLogFacts& facts) {
    const auto accepted = read_config_file(kAcceptedIdentityFile);
    if (accepted.ok() && accepted.value()) {
        const std::string_view text = trim_white_space(*accepted.value());
        if (!text.empty()) {
            if (text != facts.id) facts.pending_id = facts.id;
            return;
        }
    }
    // Missing, unreadable or blank: this log becomes the accepted one. A failed write is asked
    // about again at the next start, which is harmless.
    (void)write_config_file(kAcceptedIdentityFile, facts.id);
}

void QsoDb::daily_backup_when_due() {
    if (!backup_folder_) return;
    const std::int64_t now = clock_();
    if (backup_day_ == utc_day(now)) return;
    backup_day_ = utc_day(now);
    const auto made = backup_daily(*db_, *backup_folder_, now, kDailyBackupsKept);
    std::string problem;
    if (!made.ok()) {
        problem = made.error().text;
        program_log_line("log", "the daily backup failed: " + problem);
    }
    (void)update_facts([&](SharedLogFacts& f) { f.backup_problem = problem; });
}

}  // namespace wyr::log
