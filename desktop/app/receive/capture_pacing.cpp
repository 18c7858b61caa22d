/*
 * Compares times passed in by the caller with the last one kept, so neither class reads a clock
 * itself.
 */
#include "capture_pacing.hpp"

namespace wyr {
namespace {

constexpr auto kLevelInterval = std::chrono::milliseconds(80);
constexpr auto kSilenceLimit = std::chrono::seconds(6);

}  // namespace

bool LevelPacer::due(SteadyTime now) {
    if (now - last_ <= kLevelInterval) return false;
    // Moved only when a level is due; refused calls must not postpone the next one.
    last_ = now;
    return true;
}

bool SilenceWatch::timed_out(SteadyTime now) {
    if (warned_ || now - last_audio_ <= kSilenceLimit) return false;
    warned_ = true;
    return true;
}

bool SilenceWatch::audio(SteadyTime now) {
    last_audio_ = now;
    const bool was_warned = warned_;
    warned_ = false;
    return was_warned;
}

}  // namespace wyr
