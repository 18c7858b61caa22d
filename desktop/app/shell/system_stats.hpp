#pragma once
// The machine's and the program's own processor load and memory for the health view, read
// from /proc. Loads are measured between two samples: the first reads 0.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

namespace wyr {

struct SystemStats {
    float cpu = 0;               // the whole machine, percent
    std::uint64_t mem_used = 0;  // MemTotal less MemAvailable, bytes
    std::uint64_t mem_total = 0;
    float app_cpu = 0;  // this process, percent of the whole machine
    std::uint64_t app_mem = 0;  // resident, bytes
};

// {"cpu", "mem_used", "mem_total", "app_cpu", "app_mem"}, in that order.
nlohmann::ordered_json to_json(const SystemStats& stats);

class SystemSampler {
public:
    // Safe from several threads: calls take turns.
    SystemStats sample();

private:
    struct Ticks {
        std::uint64_t busy = 0;
        std::uint64_t total = 0;
    };
    // Guards the previous sample: loads are the differences to it.
    std::mutex mutex_;
    std::optional<Ticks> machine_;
    std::optional<std::uint64_t> process_ticks_;
    std::chrono::steady_clock::time_point process_at_;
};

}  // namespace wyr
