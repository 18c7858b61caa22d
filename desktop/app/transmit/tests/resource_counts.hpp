#pragma once
// Open descriptors and threads of this process, so a test can show that a hundred connections
// leave nothing behind.
#include <chrono>
#include <filesystem>
#include <thread>

#include "thread_counts.hpp"

namespace wyr::transmit::testing {

inline int count_entries(const char* folder) {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}
inline int open_descriptors() {
    return count_entries("/proc/self/fd");
}
inline int threads() {
    return wyr::testing::listed_threads();
}
// The thread count once it has come down to `expected`, or after 5 s: a joined thread stays
// listed until the kernel has reaped it, a moment after the join returned.
inline int threads_once_down_to(int expected) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int count = threads();
    while (count > expected && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = threads();
    }
    return count;
}

}  // namespace wyr::transmit::testing
