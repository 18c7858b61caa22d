// rx-bench: the receive engine's figures on this machine.
//   rx-bench latency [ROUNDS]   decode point to first "decode" and to "slot-done", per replayed slot
//   rx-bench ontime [ROUNDS]    the recordings played live: each slot's decodes against its end
//                               (inside scripts/with-pulseaudio.sh, on the cores to measure)
//   rx-bench capture [SECONDS]  the capture loop's CPU share for 48 kHz stereo input
//   rx-bench memory [SLOTS]     resident size over a long replay at high speed
#include <fmt/format.h>
#include <stdlib.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "bench.hpp"

namespace rx_bench {

ScratchFolder::ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rx-bench.XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string slot_file_name(std::size_t i) {
    const std::time_t start = 1735689600 + static_cast<std::time_t>(i) * 15;  // 2025-01-01 00:00:00 UTC
    std::tm utc{};
    ::gmtime_r(&start, &utc);
    return fmt::format("{:02}{:02}{:02}_{:02}{:02}{:02}.wav", utc.tm_year % 100, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec);
}

Spread spread(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
    return {median, values.back()};
}

}  // namespace rx_bench

int main(int argc, char** argv) {
    const std::string_view part = argc > 1 ? argv[1] : "";
    const auto number = [&](double fallback) { return argc > 2 ? std::strtod(argv[2], nullptr) : fallback; };
    if (part == "latency") return rx_bench::decode_latency(static_cast<std::size_t>(number(2)));
    if (part == "ontime") return rx_bench::on_time(static_cast<std::size_t>(number(1)));
    if (part == "capture") return rx_bench::capture_load(number(600.0));
    if (part == "memory") return rx_bench::long_replay(static_cast<std::size_t>(number(2000)));
    std::fputs("usage: rx-bench latency [ROUNDS] | ontime [ROUNDS] | capture [SECONDS] | memory [SLOTS]\n", stderr);
    return 2;
}
