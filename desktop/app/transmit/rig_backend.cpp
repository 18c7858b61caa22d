/*
 * Helpers shared by the back ends: two read the poll control to tell a status read when to stop,
 * and one checks a frequency against a protocol's limits.
 */
#include "rig_backend.hpp"

#include <algorithm>

namespace wyr::transmit {

namespace {
using Clock = std::chrono::steady_clock;

Clock::time_point deadline_of(const PollControl& control) {
    return Clock::time_point(Clock::duration(control.pass_deadline.load()));
}
}  // namespace

bool RigBackend::poll_should_yield() const {
    // Before attach_poll_control nothing can interrupt a read.
    if (!poll_control_) return false;
    return poll_control_->ptt_waiting.load() > 0 || Clock::now() >= deadline_of(*poll_control_);
}

std::chrono::milliseconds RigBackend::poll_time_left() const {
    constexpr std::chrono::milliseconds kOutsideAPass = std::chrono::hours(1);
    if (!poll_control_) return kOutsideAPass;
    const Clock::time_point deadline = deadline_of(*poll_control_);
    // The initial deadline, the clock's maximum, means that no pass is running.
    if (deadline == Clock::time_point::max()) return kOutsideAPass;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // A deadline already passed gives 0, never a negative wait. Part milliseconds are cut off, so
    // 0.4 ms left also gives 0.
    return std::max(left, std::chrono::milliseconds(0));
}

Result<> frequency_in_range(std::uint64_t hz, std::uint64_t min_hz, std::uint64_t max_hz,
                            std::string_view back_end) {
    // Both limits are themselves allowed.
    if (hz >= min_hz && hz <= max_hz) return success();
    return Result<>::failure(ErrorCode::invalid_argument, std::to_string(hz) + " Hz is outside the range " +
                                                              std::string(back_end) + " can set (" +
                                                              std::to_string(min_hz) + " to " +
                                                              std::to_string(max_hz) + " Hz).");
}

}  // namespace wyr::transmit
