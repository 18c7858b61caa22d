#pragma once
// link-thread-bench's parts and what they share.
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "command_handler.hpp"

namespace link_bench {

// Each part prints its figures and answers the process's exit status.
int thread_load(double audio_seconds);
int tx_timing(std::size_t transmissions);

// Median and largest of the values.
struct Spread {
    double median = 0.0;
    double worst = 0.0;
};
Spread spread(std::vector<double> values);

// Counts the events by name, serialising each payload as the bridge would.
class CountingEvents final : public wyr::EventSink {
public:
    void emit(const std::string& event, const nlohmann::json& payload) override;
    // How many events of `name` came, and whether one of "link-ui" was of `type`.
    std::size_t count(const std::string& name) const;
    bool saw_ui(const std::string& type) const;
    // Waits until `count(name)` reaches `n`; false after `seconds`.
    bool wait_for(const std::string& name, std::size_t n, double seconds) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, std::size_t> counts_;  // guarded by mutex_
    std::set<std::string> ui_types_;             // guarded by mutex_
};

}  // namespace link_bench
