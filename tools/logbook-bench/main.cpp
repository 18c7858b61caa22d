// Developer benchmark of the online logbook's upload list in a throw-away folder:
//
//   logbook-bench [--reps N]
//
// save: one queued contact written with the whole list ("wyrlog.json" through a temporary file
// synced to the disk) at 0, 1,000 and 20,000 queued; load: reading that file at start; queue
// full: wyrlog_queue into a list of 20,000, which pushes out the oldest (it runs on the event
// loop, so its time is the page's wait); drain: 20,000 contacts sent in batches of 100 to a
// local HTTPS fake, each step as the uploader takes it. Run with TMPDIR on a real disk: a folder
// in memory hides the sync.
#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "files.hpp"
#include "https_fake.hpp"
#include "wyrlog_state.hpp"
#include "wyrlog_uploader.hpp"

namespace fs = std::filesystem;
using namespace wyr;
using namespace wyr::logbook;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures {
    double median = 0;
    double worst = 0;
};

Figures figures(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

WyrlogSetup setup_in(const fs::path& folder, std::size_t limit) {
    WyrlogSetup setup;
    setup.data_dir = [folder]() -> Result<fs::path> { return folder; };
    setup.now_secs = unix_now_secs;
    setup.default_server = "https://wyrlog.example";
    setup.agent.user_agent = "logbook-bench";
    setup.limits.queue_limit = limit;
    return setup;
}

log::QsoDto contact(int n) {
    return log::QsoDto{.call = fmt::format("K{}ABC", n % 10), .grid = "FN42", .band = "20m", .mode = "FT8",
                       .freq_hz = 14074000, .time_ms = 1'700'000'000'000 + n * 60'000LL, .rst_sent = "-10",
                       .rst_rcvd = "-12", .comment = "bench", .my_call = "DL1ABC", .my_grid = "JO62"};
}

// A state of `queued` contacts (and its file) in a fresh folder.
void fill(const fs::path& folder, std::size_t queued, const std::string& server) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    SavedWyrlog saved{true, server, "", {}, 0, false};
    for (std::size_t i = 0; i < queued; ++i) saved.queue.push_back(contact(static_cast<int>(i)));
    if (!write_file_atomically(folder / kWyrlogFileName, write_wyrlog_file(saved, "")).ok()) std::exit(1);
}

}  // namespace


int main(int argc, char** argv) {
    int reps = 15;
    if (argc == 3 && std::string(argv[1]) == "--reps") reps = std::max(1, std::atoi(argv[2]));
    std::string pattern = (fs::temp_directory_path() / "wyr_logbook_bench.XXXXXX").string();
    const fs::path root = ::mkdtemp(pattern.data());
    const fs::path folder = root / "data";

    fmt::print("{:<28} {:>10} {:>10}\n", "operation", "median ms", "worst ms");
    for (const std::size_t queued : {0u, 1000u, 20000u}) {
        std::vector<double> saves, loads;
        for (int r = 0; r < reps; ++r) {
            fill(folder, queued, "https://wyrlog.example");
            WyrlogState state(setup_in(folder, 20000 + 1));
            // The key makes queuing possible; there is no credential store here.
            (void)state.set(true, "https://wyrlog.example", std::string("wyr_0123456789abcdefghij"));
            const auto start = Clock::now();
            state.queue(contact(-1));
            saves.push_back(ms_since(start));
            const auto load_start = Clock::now();
            WyrlogState reloaded(setup_in(folder, 20001));
            reloaded.load();
            loads.push_back(ms_since(load_start));
        }
        const Figures save = figures(saves), load = figures(loads);
        fmt::print("{:<28} {:>10.2f} {:>10.2f}\n", fmt::format("save at {}", queued), save.median, save.worst);
        fmt::print("{:<28} {:>10.2f} {:>10.2f}\n", fmt::format("load at {}", queued), load.median, load.worst);
    }

    {
        fill(folder, 20000, "https://wyrlog.example");
        WyrlogState state(setup_in(folder, 20000));
        (void)state.set(true, "https://wyrlog.example", std::string("wyr_0123456789abcdefghij"));
        std::vector<double> times;
        for (int r = 0; r < reps; ++r) {
            const auto start = Clock::now();
            state.queue(contact(r));
            times.push_back(ms_since(start));
        }
        const Figures full = figures(times);
        fmt::print("{:<28} {:>10.2f} {:>10.2f}\n", "wyrlog_queue, 20000 queued", full.median, full.worst);
    }

    {
        testing::TestCa ca;
        ::setenv("SSL_CERT_FILE", ca.write_bundle(root).c_str(), 1);
        testing::HttpsFake fake(ca.leaf({"127.0.0.1"}));
        fake.route(std::string(kWyrlogApiPath) + "/logbook/qsos",
                   testing::Reply::json(R"({"added":100,"duplicates":0,"skipped":0})"));
        fill(folder, 20000, fake.url(""));
        WyrlogState state(setup_in(folder, 20000));
        (void)state.set(true, fake.url(""), std::string("wyr_0123456789abcdefghij"));
        const auto start = Clock::now();
        int steps = 0;
        while (!state.saved_copy().queue.empty() && steps < 1000) {
            wyrlog_sync(state);
            ++steps;
        }
        fmt::print("{:<28} {:>10.0f} {:>10}\n", fmt::format("drain 20000 ({} steps)", steps), ms_since(start), "");
    }
    fs::remove_all(root);
    return 0;
}
