#pragma once
// The threads of this process as the kernel lists them, for tests that show a piece of code
// leaves no thread behind.
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace wyr::testing {

inline int listed_threads() {
    int count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// The count to compare with later: a sanitizer's runtime starts a thread of its own at the first
// thread the program makes, so one is made and joined first. A joined thread stays listed until
// the kernel has reaped it, a moment after the join returned, so the count is taken once that
// thread is gone from the list (or after 5 s).
inline int threads_after_a_first_thread() {
    pid_t first = 0;
    std::thread([&first] { first = static_cast<pid_t>(::syscall(SYS_gettid)); }).join();
    const std::filesystem::path listed = "/proc/self/task/" + std::to_string(first);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::filesystem::exists(listed) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return listed_threads();
}

// The thread count once it has come down to `expected`, or after 5 s: threads that were just
// joined stay listed a moment.
inline int threads_once_down_to(int expected) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int count = listed_threads();
    while (count > expected && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = listed_threads();
    }
    return count;
}

}  // namespace wyr::testing
