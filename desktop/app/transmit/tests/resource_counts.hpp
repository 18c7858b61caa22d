#pragma once
// Open descriptors and threads of this process, so a test can show that a hundred connections
// leave nothing behind.
#include <filesystem>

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
    return count_entries("/proc/self/task");
}

}  // namespace wyr::transmit::testing
