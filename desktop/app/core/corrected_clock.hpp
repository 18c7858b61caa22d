#pragma once
// The station's corrected UTC clock: the system clock plus the offset the clock synchroniser
// has learned from time servers. Every slot time, time stamp and file name of the program
// reads this clock, never the system clock directly.
#include <cstdint>

namespace wyr {

// System UTC time in microseconds since 1970 (0 for a time before 1970), plus the learned
// offset while one is set. Lock-free; callable from any thread except audio callbacks'
// hot paths (it reads the system clock).
std::int64_t corrected_now_us();
// corrected_now_us() in whole milliseconds.
std::int64_t corrected_now_ms();

// Sets the offset that corrected_now_us() adds (the synchroniser's job; tests use it too).
void set_clock_offset_us(std::int64_t offset_us);
// Back to the plain system clock; the last offset stays stored, unused until set again.
void clear_clock_offset();
// The offset in use, 0 while none is set.
std::int64_t clock_offset_us();
bool clock_offset_valid();

}  // namespace wyr
