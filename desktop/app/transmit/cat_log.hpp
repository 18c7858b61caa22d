#pragma once
// The CAT log: a short, time-stamped record of what the program sent to the radio and what the
// radio reported, kept in memory for the operator and the support desk. Every line also goes to
// the program log under "rig", so the traffic survives the in-memory cut.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "applog.hpp"

namespace wyr::transmit {

// At this many lines the oldest kCatLogCut are dropped in one step before the next is added.
inline constexpr std::size_t kCatLogMaxLines = 4000;
inline constexpr std::size_t kCatLogCut = 500;

// "HH:MM:SS.mmm" of the time of day (UTC) of milliseconds since 1970; before 1970 counts as 0.
std::string cat_log_time_stamp(std::int64_t unix_ms);

class CatLog {
public:
    using Clock = std::function<std::int64_t()>;  // milliseconds since 1970
    explicit CatLog(Clock now_ms);

    // Appends "<stamp>  <text>", the text stored as given (line breaks included). Any thread.
    void line(std::string_view text) noexcept;
    // Every held line, oldest first, joined by line feeds; empty when none (or the lock broke).
    std::string snapshot() const noexcept;

private:
    Clock now_ms_;
    mutable BreakableMutex mutex_;
    std::deque<std::string> lines_;  // guarded by mutex_
};

// The process's CAT log, on the corrected clock.
CatLog& cat_log();

}  // namespace wyr::transmit
