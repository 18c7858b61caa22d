#include "cat_log.hpp"

#include <fmt/format.h>

#include "corrected_clock.hpp"

namespace wyr::transmit {

std::string cat_log_time_stamp(std::int64_t unix_ms) {
    const std::int64_t ms = unix_ms < 0 ? 0 : unix_ms;
    const std::int64_t of_day = (ms / 1000) % 86400;
    return fmt::format("{:02}:{:02}:{:02}.{:03}", of_day / 3600, of_day / 60 % 60, of_day % 60, ms % 1000);
}

CatLog::CatLog(Clock now_ms) : now_ms_(std::move(now_ms)) {}

void CatLog::line(std::string_view text) noexcept {
    try {
        std::string stamped = cat_log_time_stamp(now_ms_()) + "  " + std::string(text);
        // Before the lock: the CAT log's lock is the innermost of the rig code.
        program_log_line("rig", text);
        mutex_.run_locked([&] {
            if (lines_.size() >= kCatLogMaxLines) {
                lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(kCatLogCut));
            }
            lines_.push_back(std::move(stamped));
        });
    } catch (...) {
        // A line that cannot be kept is lost; the program log has it.
    }
}

std::string CatLog::snapshot() const noexcept {
    std::string text;
    try {
        mutex_.run_locked([&] {
            for (const std::string& line : lines_) {
                if (&line != &lines_.front()) text += '\n';
                text += line;
            }
        });
    } catch (...) {
        return {};
    }
    return text;
}

CatLog& cat_log() {
    static CatLog log([] { return corrected_now_ms(); });
    return log;
}

}  // namespace wyr::transmit
