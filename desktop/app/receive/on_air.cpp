/*
 * Keeps two records under one mutex: how many transmit streams run on each output device, and the
 * latest periods with our signal on the air. OutputUse objects count streams up and down,
 * signal_on and signal_off open and close periods, and receive code asks about both.
 */
#include "on_air.hpp"

#include <algorithm>

namespace wyr {
namespace {

bool hardware_device(std::string_view name) {
    return name.find("(hw:") != std::string_view::npos;
}

}  // namespace

// "Card A (hw:0,0)" and "Card B (hw:1,0)" are apart, while "default" may share with either.
bool may_share_output(std::string_view a, std::string_view b) {
    return a == b || !hardware_device(a) || !hardware_device(b);
}

OnAir::OutputUse::OutputUse(OnAir& on_air, std::string device) : on_air_(on_air), device_(std::move(device)) {
    std::lock_guard lock(on_air_.mutex_);
    ++on_air_.outputs_[device_];
}

OnAir::OutputUse::~OutputUse() {
    std::lock_guard lock(on_air_.mutex_);
    const auto it = on_air_.outputs_.find(device_);
    // Two streams can use one device at once, so its entry goes when the last of them ends.
    if (it != on_air_.outputs_.end() && --it->second <= 0) on_air_.outputs_.erase(it);
}

bool OnAir::shares_output(std::string_view device) const {
    std::lock_guard lock(mutex_);
    return std::any_of(outputs_.begin(), outputs_.end(),
                       [&](const auto& use) { return may_share_output(use.first, device); });
}

void OnAir::signal_on(std::int64_t t_ms) {
    std::lock_guard lock(mutex_);
    // A repeated report while a period is open keeps the first start time.
    if (!periods_.empty() && !periods_.back().off_ms) return;
    periods_.push_back({t_ms, std::nullopt});
    if (periods_.size() > kPeriodsKept) periods_.pop_front();
}

void OnAir::signal_off(std::int64_t t_ms) {
    std::lock_guard lock(mutex_);
    // The end is never put before the start, even if the corrected clock was set back in between.
    // Without an open period the report is ignored.
    if (!periods_.empty() && !periods_.back().off_ms) periods_.back().off_ms = std::max(t_ms, periods_.back().on_ms);
}

// Adds up the overlap of each period with the window. A signal on from 1000 to 5000 gives 2000 ms
// within 3000 to 18000; a period outside the window has its end at or before its start and adds
// nothing.
std::int64_t OnAir::signal_ms_within(std::int64_t from_ms, std::int64_t to_ms) const {
    std::lock_guard lock(mutex_);
    std::int64_t total = 0;
    for (const Period& period : periods_) {
        const std::int64_t start = std::max(period.on_ms, from_ms);
        const std::int64_t end = std::min(period.off_ms.value_or(to_ms), to_ms);
        if (end > start) total += end - start;
    }
    return total;
}

}  // namespace wyr
