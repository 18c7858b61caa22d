#pragma once
// The two clocks of the live capture loop, on the monotonic time the caller gives: the rate
// limit of "level" and the watch that warns when the sound card has gone silent.
#include <chrono>

namespace wyr {

using SteadyTime = std::chrono::steady_clock::time_point;

// "level" at most once per 80 ms: the first chunk after more than 80 ms sends one.
class LevelPacer {
public:
    explicit LevelPacer(SteadyTime start) : last_(start) {}
    bool due(SteadyTime now);

private:
    SteadyTime last_;
};

// Warns once after more than 6 s without audio, and says when audio is back.
class SilenceWatch {
public:
    explicit SilenceWatch(SteadyTime start) : last_audio_(start) {}
    // A wait for audio timed out: true when the warning is to be given now.
    bool timed_out(SteadyTime now);
    // Audio arrived: true when it ends a standing warning.
    bool audio(SteadyTime now);

private:
    SteadyTime last_audio_;
    bool warned_ = false;
};

}  // namespace wyr
