#pragma once
// "propagation.log" beside "settings.json": each prediction's request, the engine's outcome
// with what it printed, and what was read of its output, so that a failed prediction can be
// diagnosed. Rotated like the program log.
#include <filesystem>
#include <mutex>
#include <string_view>

#include "applog.hpp"

namespace wyr::propagation {

class PropagationLog {
public:
    explicit PropagationLog(std::filesystem::path app_data_dir);

    // Appends "[t+<seconds since 1970>s] <text>" (the plain system clock; "t+?" before 1970).
    // Never fails: a line that cannot be written is lost.
    void line(std::string_view text) noexcept;

private:
    // Guards writer_: predictions of two windows may log at once.
    std::mutex mutex_;
    ProgramLogWriter writer_;
};

}  // namespace wyr::propagation
