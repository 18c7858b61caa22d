#pragma once
// The clock synchroniser's recent answers, and which of them to trust.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace wyr {

struct StoredSample {
    // When it was stored, on the monotonic clock.
    std::chrono::steady_clock::time_point at;
    std::int64_t offset_us = 0;
    std::int64_t delay_us = 0;
    std::uint8_t stratum = 0;
};

// At most kMaxSamples, oldest first.
class TimeSampleHistory {
public:
    static constexpr std::size_t kMaxSamples = 8;
    // Older samples are chosen only when there is nothing newer.
    static constexpr std::chrono::seconds kFreshFor{900};

    void add(const StoredSample& sample);
    void clear() { samples_.clear(); }
    const std::deque<StoredSample>& samples() const { return samples_; }

private:
    std::deque<StoredSample> samples_;
};

// The fresh sample with the shortest round trip (the newest of equal ones): the one least
// bent by the network. With none fresh, the newest; none for an empty history.
std::optional<StoredSample> best_time_sample(const TimeSampleHistory& history,
                                             std::chrono::steady_clock::time_point now);

}  // namespace wyr
