#pragma once
// Calendar dates of times in milliseconds since 1970, in UTC, for ADIF fields and file names.
#include <cstdint>
#include <optional>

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

// The time in milliseconds of a UTC date and time of day; none for a date the calendar does
// not have (month 13, 31 April, 29 February of a common year) or a time beyond 23:59:59.
std::optional<std::int64_t> unix_ms_of(const UtcDateTime& t);

}  // namespace wyr::log
