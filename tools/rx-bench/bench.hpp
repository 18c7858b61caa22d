#pragma once
// rx-bench's parts and what they share.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace rx_bench {

// Each part prints its figures and answers the process's exit status.
int decode_latency(std::size_t rounds);
int on_time(std::size_t rounds);
int capture_load(double audio_seconds);
int long_replay(std::size_t slots);

// A fresh folder under the system's temporary folder, removed with the object.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// "YYMMDD_HHMMSS.wav" of the i-th 15 s slot from 2025-01-01 00:00 UTC, so that replayed files
// are consecutive slots in their time order.
std::string slot_file_name(std::size_t i);

// Median and largest of the values (milliseconds).
struct Spread {
    double median = 0.0;
    double worst = 0.0;
};
Spread spread(std::vector<double> values);

}  // namespace rx_bench
