/*
 * Provides what rig clients share: a time budget for one status read, and the parsing and range
 * checks for frequencies. A PollPass fixes its deadline when it is built; clients call check()
 * before a request and wait() to bound the reply, so several requests draw on one limit.
 */
#include "wyr/wire/rig_protocol.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace wyr::wire {

PollPass::PollPass(std::chrono::milliseconds limit, std::function<bool()> must_yield)
    : limit_(limit), deadline_(Clock::now() + limit), must_yield_(std::move(must_yield)) {}

std::optional<RigError> PollPass::check() const {
    // Asked before the clock, so a pass that must yield says so even when it is also out of time.
    if (must_yield_ && must_yield_()) return RigError{std::string(kPollYieldedText)};
    if (Clock::now() >= deadline_) {
        return RigError{"the status read took longer than " + std::to_string(limit_.count()) + " ms"};
    }
    return std::nullopt;
}

std::chrono::milliseconds PollPass::wait(std::chrono::milliseconds per_request) const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    // With 300 ms left and 500 ms per request this gives 300; past the deadline it gives 0.
    // `per_request` must not be negative, as std::clamp needs ordered bounds.
    return std::clamp(left, std::chrono::milliseconds(0), per_request);
}

std::optional<double> parse_decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::uint64_t saturating_hz(double value) {
    // NaN and negative values are caught first because casting them to unsigned is undefined.
    // Fractions are cut off below: 7074000.9 gives 7074000.
    if (std::isnan(value) || value <= 0) return 0;
    // 2^64 is exact as a double; anything at or above it saturates.
    if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

std::optional<RigError> check_frequency(std::uint64_t hz, std::uint64_t max_hz) {
    if (hz >= 1 && hz <= max_hz) return std::nullopt;
    return RigError{"the frequency " + std::to_string(hz) + " Hz is out of range (1 Hz to " +
                    std::to_string(max_hz) + " Hz)"};
}

}  // namespace wyr::wire
