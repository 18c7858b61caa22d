#pragma once
// Runs the prediction engine as a child process under supervision: it must print something or
// end within the idle limit, and end within the total limit; past either it is killed with
// every process it started.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "wyr/result.hpp"

namespace wyr::propagation {

struct EngineLimits {
    std::chrono::milliseconds idle{45000};
    std::chrono::milliseconds total{120000};
};

struct EngineRun {
    // Success when the engine exited with code 0; else the engine-failed or time-out error.
    Result<> status;
    // What it printed, invalid UTF-8 replaced, each kept to its last kMaxCapturedBytes.
    std::string out;
    std::string err;
};

inline constexpr std::size_t kMaxCapturedBytes = 64 * 1024;

// Starts `program` with `args` (no shell, standard input from /dev/null) in a process group of
// its own and supervises it. A program that cannot be started is an engine failure with the
// system's reason.
EngineRun run_engine(const std::filesystem::path& program, const std::vector<std::string>& args,
                     EngineLimits limits);

}  // namespace wyr::propagation
