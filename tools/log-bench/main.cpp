// Developer benchmark of the QSO log: each interactive command and the long operations over a
// synthetic log of ten years of contacts with 30,000 calls on 11 bands, in a throw-away home.
//
//   log-bench [--reps N] [SIZE ...]     median and worst time per operation (default sizes
//                                       100000 and 1000000, 15 repetitions)
//
// The target: every interactive command (list, search, summary, add) under 50 ms at 100,000.
// Each added contact is synced to the disk before it is answered, so run this with TMPDIR on
// the disk the log lives on: a folder in memory hides that cost.
#include <fmt/format.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "backups.hpp"
#include "duplicates.hpp"
#include "log_subsystem.hpp"
#include "qso_database.hpp"

namespace fs = std::filesystem;
using namespace wyr;
using namespace wyr::log;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::int64_t kStart = 1'420'070'400'000;  // 2015-01-01
// Ten years of 365 days, 315,360,000,000 ms; the LL on the first factor makes the whole product
// 64-bit.
constexpr std::int64_t kTenYears = 10LL * 365 * 86'400'000;
const char* const kBands[] = {"160m", "80m", "60m", "40m", "30m", "20m", "17m", "15m", "12m", "10m", "6m"};
// Runs parallel to kBands: synthetic() draws one index below 11 for both, so a new band needs an
// entry in each table and a change to that 11.
const std::int64_t kDials[] = {1840000,  3573000,  5357000,  7074000,  10136000, 14074000,
                               18100000, 21074000, 24915000, 28074000, 50313000};

// Distinct for every n from 0 to 29,999: the digit is n % 10 and the last three letters are n / 10
// in base 26, lowest place first. 12345 gives digit 5 and letters 12, 21 and 1, counting A as 0.
std::string call_of(int n) {
    return fmt::format("{}{}{}", "KWNADFGO"[n % 8], n % 10, static_cast<char>('A' + n / 10 % 26)) +
           static_cast<char>('A' + n / 260 % 26) + static_cast<char>('A' + n / 6760 % 26);
}

QsoDto synthetic(std::mt19937_64& random, std::int64_t i, std::int64_t size) {
    QsoDto q;
    const int band = static_cast<int>(random() % 11);
    q.call = call_of(static_cast<int>(random() % 30000));
    q.grid = fmt::format("{}{}{}{}", static_cast<char>('A' + random() % 18),
                         static_cast<char>('A' + random() % 18), random() % 10, random() % 10);
    q.band = kBands[band];
    q.mode = random() % 4 == 0 ? "FT4" : "FT8";
    q.freq_hz = kDials[band];
    // Spaces the contacts evenly in rising order: at a size of 100,000 they lie 3,153,600 ms
    // (about 53 minutes) apart, and the last stays short of kStart + kTenYears.
    q.time_ms = kStart + kTenYears * i / size;
    // Gives -24 to 15. The cast comes before the subtraction because random() is unsigned and
    // would wrap below zero.
    q.rst_sent = fmt::format("{}", static_cast<int>(random() % 40) - 24);
    q.rst_rcvd = fmt::format("{}", static_cast<int>(random() % 40) - 24);
    q.my_call = "DL1ABC";
    q.my_grid = "JO62";
    return q;
}

// One transaction around all inserts spares a commit per contact. The same size and seed produce
// the same contacts again.
void fill(const fs::path& path, std::int64_t size, std::uint64_t seed) {
    Database db = open_qso_log(path).value();
    Transaction transaction = Transaction::begin(db).value();
    QsoInserter inserter = QsoInserter::prepare(db).value();
    std::mt19937_64 random(seed);
    for (std::int64_t i = 0; i < size; ++i) (void)inserter.insert(synthetic(random, i, size));
    (void)transaction.commit();
}

struct Timing {
    double median_ms;
    double worst_ms;
};

// The median is the sorted entry at size / 2: the 8th of 15, or the upper of the middle two for an
// even count. reps must be at least 1, since an empty list has no last entry.
Timing time_it(int reps, const std::function<void(int rep)>& operation) {
    std::vector<double> ms;
    for (int rep = 0; rep < reps; ++rep) {
        const auto started = Clock::now();
        operation(rep);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

// Runs handlers straight from the subsystem's command table. A failing command ends the program
// with 1 and an unknown name with 2, so neither can pass for a fast one.
class Commands {
public:
    explicit Commands(LogSubsystem& subsystem) : table_(subsystem.commands()) {}
    Json call(const std::string& name, Json args = Json::object()) {
        for (const CommandSpec& spec : table_) {
            if (spec.name != name) continue;
            const Result<Json> result =
                spec.handler(Args(name, std::move(args)), CallContext{events_, "bench"});
            if (!result.ok()) {
                fmt::print(stderr, "{} failed: {}\n", name, result.error().text);
                std::exit(1);
            }
            return result.value();
        }
        std::exit(2);
    }

private:
    struct NoEvents : EventSink {
        void emit(const std::string&, const nlohmann::json&) override {}
    } events_;
    CommandList table_;
};

void bench(std::int64_t size, int reps) {
    // The process ID keeps parallel runs apart. The environment is pointed here before the
    // subsystem is built, so that paths it derives from these variables fall inside this folder.
    const fs::path home = fs::temp_directory_path() / fmt::format("log-bench-{}", ::getpid());
    fs::remove_all(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    const fs::path shared = home / "data" / "QuorvaneHamRadio" / "qso_log.sqlite3";
    fmt::print("\n{} contacts (filling...)\n", size);
    fill(shared, size, 1);

    LogSubsystem subsystem{std::make_unique<QsoDb>(), desktop_file_manager()};
    Commands commands(subsystem);
    const auto opened = time_it(1, [&](int) { commands.call("qso_shared_info"); });
    const auto row = [](const std::string& what, Timing t) {
        fmt::print("  {:<34} median {:>9.2f} ms   worst {:>9.2f} ms\n", what, t.median_ms, t.worst_ms);
    };
    row("first command (opening, backup)", opened);
    std::mt19937_64 random(7);
    row("qso_add, new", time_it(reps, [&](int rep) {
            QsoDto q = synthetic(random, rep, reps);
            // Starts where the filled range ends and steps by a minute, so each added contact is
            // later than all the filled ones.
            q.time_ms = kStart + kTenYears + rep * 60'000;
            commands.call("qso_add", {{"qso", qso_to_json(q)}});
        }));
    row("qso_add, duplicate", time_it(reps, [&](int rep) {
            QsoDto q = synthetic(random, rep, reps);
            q.time_ms = kStart + kTenYears + rep * 60'000;
            commands.call("qso_add", {{"qso", qso_to_json(q)}});
        }));
    // The returned operation outlives this call, so it holds its own copy of args and passes a
    // fresh one to each repetition.
    const auto list = [&](Json args) { return [&, args](int) { commands.call("qso_list", args); }; };
    row("qso_list, first page of 200", time_it(reps, list({{"search", ""}, {"limit", 200}, {"offset", 0}})));
    row("qso_list, deep page",
        time_it(reps, list({{"search", ""}, {"limit", 200}, {"offset", size * 9 / 10}})));
    row("qso_list, search of a call",
        time_it(reps, list({{"search", "K1AB"}, {"limit", 200}, {"offset", 0}})));
    row("qso_list, search of a band",
        time_it(reps, list({{"search", "20m"}, {"limit", 200}, {"offset", 0}})));
    row("qso_list, sort by call",
        time_it(reps, list({{"search", ""}, {"limit", 200}, {"offset", 0}, {"sort", "call"}})));
    row("qso_list, size of the log", time_it(reps, list({{"search", ""}, {"limit", 1}, {"offset", 0}})));
    row("qso_worked_summary",
        time_it(std::max(3, reps / 3), [&](int) { commands.call("qso_worked_summary"); }));
    row("qso_adif", time_it(3, [&](int) { commands.call("qso_adif"); }));

    const fs::path other = home / "other.sqlite3";
    // Seed 99 instead of 1 draws other calls and bands; at a size of 100,000 the times equal those
    // in the shared log.
    fill(other, 100'000, 99);
    // Timed once because it changes the log. The next row imports the same file again, so these
    // two must stay in this order.
    row("qso_import_dashboard, 100,000 new", time_it(1, [&](int) {
            commands.call("qso_import_dashboard", {{"path", other.string()}});
        }));
    row("qso_import_dashboard, none new", time_it(1, [&](int) {
            commands.call("qso_import_dashboard", {{"path", other.string()}});
        }));

    Database db = open_qso_log(shared).value();
    const fs::path backups = home / "bench-backups";
    // Each repetition passes a time one day later, so the three calls fall on different days.
    row("daily backup",
        time_it(3, [&](int rep) { (void)backup_daily(db, backups, kStart + rep * 86'400'000LL); }));
    // Must come before the folder holding the subsystem's log is deleted.
    subsystem.shutdown_steps().front().run();
    fs::remove_all(home);
}

}  // namespace

int main(int argc, char** argv) {
    int reps = 15;
    std::vector<std::int64_t> sizes;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--reps" && i + 1 < argc) {
            // atoi returns 0 for text that is not a number, and time_it needs at least one
            // repetition.
            reps = std::max(1, std::atoi(argv[++i]));
        } else {
            sizes.push_back(std::atoll(argv[i]));
        }
    }
    if (sizes.empty()) sizes = {100'000, 1'000'000};
    for (const std::int64_t size : sizes) bench(size, reps);
}
