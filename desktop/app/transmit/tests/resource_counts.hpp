#pragma once
// Open descriptors and threads of this process, so a test can show that a hundred connections
// leave nothing behind.
#include <filesystem>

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

}  // namespace wyr::transmit::testing
