// link-thread-bench: the data link's application side on this machine.
//   link-thread-bench load [SECONDS]   the link thread's CPU share for SECONDS of 48 kHz input
//   link-thread-bench timing [COUNT]   key and start of COUNT transmissions against their start_ms
//                                      (inside scripts/with-pulseaudio.sh)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "bench.hpp"

namespace link_bench {

Spread spread(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
    return {median, values.back()};
}

void CountingEvents::emit(const std::string& event, const nlohmann::json& payload) {
    (void)payload.dump();
    // Taken only after the payload is serialised, so that work does not hold up other threads.
    std::lock_guard lock(mutex_);
    ++counts_[event];
    // The payload must be a JSON object here, as value() throws on other kinds; a missing type is
    // recorded as an empty string.
    if (event == "link-ui") ui_types_.insert(payload.value("type", ""));
    // Wakes all waiters, since each may be waiting for a different name or count.
    changed_.notify_all();
}

std::size_t CountingEvents::count(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto it = counts_.find(name);
    return it == counts_.end() ? 0 : it->second;
}

bool CountingEvents::saw_ui(const std::string& type) const {
    std::lock_guard lock(mutex_);
    return ui_types_.count(type) > 0;
}

bool CountingEvents::wait_for(const std::string& name, std::size_t n, double seconds) const {
    std::unique_lock lock(mutex_);
    // The condition is tested under the lock before sleeping, so events that came earlier count
    // too. On a timeout its last result is returned.
    return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
        const auto it = counts_.find(name);
        return it != counts_.end() && it->second >= n;
    });
}

}  // namespace link_bench

int main(int argc, char** argv) {
    const std::string_view part = argc > 1 ? argv[1] : "";
    // The fallback serves only when the argument is absent; text that is no number reads as 0.
    const auto number = [&](double fallback) { return argc > 2 ? std::strtod(argv[2], nullptr) : fallback; };
    if (part == "load") return link_bench::thread_load(number(60.0));
    if (part == "timing") return link_bench::tx_timing(static_cast<std::size_t>(number(20)));
    std::fputs("usage: link-thread-bench load [SECONDS] | timing [COUNT]\n", stderr);
    return 2;
}
