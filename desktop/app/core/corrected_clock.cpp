/*
 * Adds a process-wide offset to the system clock. The offset and its valid flag are separate
 * atomics shared by the functions here: the setter stores the offset before the flag, and readers
 * load the flag before the offset, so a reader that sees the flag set also sees an offset that was
 * really stored.
 */
#include "corrected_clock.hpp"

#include <atomic>
#include <chrono>

namespace wyr {
namespace {

std::atomic<std::int64_t> g_offset_us{0};
std::atomic<bool> g_offset_valid{false};

std::int64_t system_now_us() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count();
    // The clamp covers the system time only; the offset is added after it.
    return us < 0 ? 0 : us;
}

}  // namespace

std::int64_t corrected_now_us() {
    // Flag first, then the offset: a reader never adds an offset whose flag it has not seen.
    const bool valid = g_offset_valid.load(std::memory_order_acquire);
    const std::int64_t offset = valid ? g_offset_us.load(std::memory_order_acquire) : 0;
    return system_now_us() + offset;
}

std::int64_t corrected_now_ms() {
    // Division drops the remainder: 1999 microseconds give 1 millisecond.
    return corrected_now_us() / 1000;
}

void set_clock_offset_us(std::int64_t offset_us) {
    g_offset_us.store(offset_us, std::memory_order_release);
    g_offset_valid.store(true, std::memory_order_release);
}

void clear_clock_offset() {
    g_offset_valid.store(false, std::memory_order_release);
}

std::int64_t clock_offset_us() {
    return g_offset_valid.load(std::memory_order_acquire) ? g_offset_us.load(std::memory_order_acquire) : 0;
}

bool clock_offset_valid() {
    return g_offset_valid.load(std::memory_order_acquire);
}

}  // namespace wyr
