#pragma once
// What the rig-control protocol cores share: the user's error text, what one status read found,
// the bound on one poll pass and the frequency range check.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "wyr/wire/ascii_text.hpp"

namespace wyr::wire {

// Why a request to the radio failed: one English sentence for the user.
struct RigError {
    std::string text;
    bool operator==(const RigError&) const = default;
};

template <class T>
using RigResult = std::variant<T, RigError>;

// What one status read found.
struct RigReading {
    bool online = true;  // the radio answered (a link that answers for an absent radio may say not)
    std::uint64_t freq_hz = 0;
    std::string mode;
    bool tx = false;
    std::string detail;
    bool operator==(const RigReading&) const = default;
};

// A mode write that succeeded, and whether it had to settle for plain USB because the radio
// offers no data mode (the caller logs the warning).
struct ModeSet {
    std::string mode;
    std::string warning;  // empty when the data mode was set
};

// One status read is several requests. The pass bounds them together and lets a waiting
// push-to-talk command cut in between two of them, so a slow radio cannot hold the transmitter
// keyed while a poll finishes.
class PollPass {
public:
    using Clock = std::chrono::steady_clock;
    explicit PollPass(std::chrono::milliseconds limit, std::function<bool()> must_yield = {});

    // Why the next request must not go out, or nullopt when it may.
    std::optional<RigError> check() const;
    // How long the next reply may take: at most `per_request`, and never past the pass's end.
    std::chrono::milliseconds wait(std::chrono::milliseconds per_request) const;

private:
    std::chrono::milliseconds limit_;
    Clock::time_point deadline_;
    std::function<bool()> must_yield_;
};

// The text of a pass that gave way to push-to-talk, so the caller can tell it from a failure.
inline constexpr std::string_view kPollYieldedText = "the status read gave way to a push-to-talk command";

// The whole text as a decimal number (a leading "+" allowed), or nullopt.
std::optional<double> parse_decimal(std::string_view text);
// A frequency reading in Hz: the fraction dropped, 0 for a negative value or not a number, the
// largest value for one beyond it.
std::uint64_t saturating_hz(double value);

// An error when `hz` is outside 1 Hz to `max_hz`, the range a link carries without loss, so a
// frequency is refused rather than wrapped or rounded.
std::optional<RigError> check_frequency(std::uint64_t hz, std::uint64_t max_hz);

}  // namespace wyr::wire
