#pragma once
// Calendar dates of times in milliseconds since 1970, in UTC, for ADIF fields and file names.
#include <cstdint>

namespace wyr::log {

struct UtcDateTime {
    std::int64_t year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
};

// The proleptic Gregorian date and time of day; times before 1970 count backwards from it.
UtcDateTime utc_date_time(std::int64_t unix_ms);

}  // namespace wyr::log
