/*
 * Turns the tick counts and memory lines of /proc into one sample of load and memory. Small
 * readers parse the files and answer nothing or 0 when the wanted line is not found. The sampler
 * keeps the tick counts of the previous call under its mutex and works out each load from the
 * difference to them, so a first call has nothing to compare with and reports loads of 0.
 */
#include "system_stats.hpp"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <algorithm>

namespace wyr {
namespace {

// The "cpu" line of /proc/stat: busy is everything but idle and iowait.
std::optional<std::pair<std::uint64_t, std::uint64_t>> machine_ticks() {
    std::ifstream in("/proc/stat");
    std::string label;
    in >> label;
    if (label != "cpu") return std::nullopt;
    std::uint64_t value = 0, total = 0, idle = 0;
    for (int field = 0; field < 10 && in >> value; ++field) {
        // guest and guest_nice are counted in user and nice already.
        if (field >= 8) break;
        total += value;
        // Counted from 0, field 3 is idle and field 4 is iowait. A line "cpu 100 0 50 800 50 0 0
        // 0" gives a total of 1000 and an idle of 850, so the answer is {150, 1000}.
        if (field == 3 || field == 4) idle += value;
    }
    if (total == 0) return std::nullopt;
    return std::pair{total - idle, total};
}

// utime + stime of /proc/self/stat, fields 14 and 15; the name in field 2 may hold blanks, so
// the count starts after its closing parenthesis.
std::optional<std::uint64_t> process_ticks() {
    std::ifstream in("/proc/self/stat");
    const std::string line{std::istreambuf_iterator<char>(in), {}};
    // The last parenthesis is the right one because the name may hold one itself: in "7 (a) b) S
    // 1" the fields start at "S".
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    std::uint64_t utime = 0, stime = 0;
    // Field 3 is the first after the name.
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14) utime = std::stoull(field);
        if (n == 15) stime = std::stoull(field);
    }
    return utime + stime;
}

// A "Name:   N kB" line of a /proc file, in bytes.
std::uint64_t kilobytes_field(const char* file, std::string_view name) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        // The colon must follow at once, so a longer name that starts the same does not match.
        if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ':') continue;
        return std::stoull(line.substr(name.size() + 1)) * 1024;
    }
    return 0;
}

unsigned logical_processors() {
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf answers -1 on failure; 1 keeps the division in sample() defined.
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

}  // namespace

nlohmann::ordered_json to_json(const SystemStats& stats) {
    return {{"cpu", stats.cpu},
            {"mem_used", stats.mem_used},
            {"mem_total", stats.mem_total},
            {"app_cpu", stats.app_cpu},
            {"app_mem", stats.app_mem}};
}

SystemStats SystemSampler::sample() {
    std::lock_guard lock(mutex_);
    SystemStats stats;
    if (const auto now = machine_ticks()) {
        const Ticks ticks{now->first, now->second};
        // The differences are unsigned, so counts that went backwards would wrap to a huge load;
        // cpu then stays 0 and the new counts become the baseline.
        if (machine_ && ticks.total > machine_->total && ticks.busy >= machine_->busy) {
            stats.cpu = std::min(100.0f, 100.0f * static_cast<float>(ticks.busy - machine_->busy) /
                                             static_cast<float>(ticks.total - machine_->total));
        }
        machine_ = ticks;
    }
    stats.mem_total = kilobytes_field("/proc/meminfo", "MemTotal");
    const std::uint64_t available = kilobytes_field("/proc/meminfo", "MemAvailable");
    stats.mem_used = stats.mem_total > available ? stats.mem_total - available : 0;

    const auto now = std::chrono::steady_clock::now();
    if (const auto ticks = process_ticks()) {
        if (process_ticks_ && *ticks >= *process_ticks_ && now > process_at_) {
            const double seconds = std::chrono::duration<double>(now - process_at_).count();
            // With 100 ticks a second, 150 more ticks are 1.5 s of work; over 1 s on 4 processors
            // that makes 37.5 percent.
            const double busy = static_cast<double>(*ticks - *process_ticks_) / static_cast<double>(::sysconf(_SC_CLK_TCK));
            stats.app_cpu = static_cast<float>(std::min(100.0, 100.0 * busy / seconds / logical_processors()));
        }
        process_ticks_ = ticks;
        process_at_ = now;
    }
    stats.app_mem = kilobytes_field("/proc/self/status", "VmRSS");
    return stats;
}

}  // namespace wyr
