#pragma once
// Runs a helper program (the speech synthesiser, the sound server's pactl) with its arguments as they stand, never
// through a shell: text goes in on standard input, and a run past its time limit is killed.
#include <chrono>
#include <string>
#include <vector>

#include "wyr/result.hpp"

namespace wyr {

struct ChildOutcome {
    int exit_code = -1;  // -1 when it was killed or ended by a signal
    bool timed_out = false;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Starts argv[0] through the search path, writes `input` to it and closes its input, and
// collects what it prints until it ends or `limit` passes (then it is killed). Fails only
// when it cannot be started, with the system's reason.
Result<ChildOutcome> run_child(const std::vector<std::string>& argv, const std::string& input,
                               std::chrono::milliseconds limit);

}  // namespace wyr
