#include "time_sample_history.hpp"

namespace wyr {

void TimeSampleHistory::add(const StoredSample& sample) {
    samples_.push_back(sample);
    while (samples_.size() > kMaxSamples) samples_.pop_front();
}

std::optional<StoredSample> best_time_sample(const TimeSampleHistory& history,
                                             std::chrono::steady_clock::time_point now) {
    const auto& samples = history.samples();
    if (samples.empty()) return std::nullopt;
    std::optional<StoredSample> best;
    for (const StoredSample& sample : samples) {
        const auto age = sample.at > now ? std::chrono::steady_clock::duration::zero() : now - sample.at;
        if (age > TimeSampleHistory::kFreshFor) continue;
        // Later samples come later in the list, so <= lets the newest of equal delays win.
        if (!best || sample.delay_us <= best->delay_us) best = sample;
    }
    return best ? best : samples.back();
}

}  // namespace wyr
