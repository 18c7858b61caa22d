#pragma once
// The clocks a transmission reads and the way it waits; tests put a clock of their own in.
#include <chrono>
#include <cstdint>
#include <functional>

namespace wyr::transmit {

struct TxClock {
    // The program's corrected clock, in ms since 1970: where the slots lie.
    std::function<std::int64_t()> corrected_ms;
    // The monotonic clock a planned transmission keeps to.
    std::function<std::chrono::steady_clock::time_point()> monotonic;
    // Waits this long on the monotonic clock.
    std::function<void(std::chrono::steady_clock::duration)> sleep;
};

// The program's corrected clock, the steady clock and the thread's own sleep.
TxClock system_tx_clock();

}  // namespace wyr::transmit
