/*
 * Supplies real time: the corrected clock, the steady clock and a sleep that blocks the calling
 * thread.
 */
#include "tx_clock.hpp"

#include <thread>

#include "corrected_clock.hpp"

namespace wyr::transmit {

TxClock system_tx_clock() {
    return {corrected_now_ms, [] { return std::chrono::steady_clock::now(); },
            [](std::chrono::steady_clock::duration wait) { std::this_thread::sleep_for(wait); }};
}

}  // namespace wyr::transmit
