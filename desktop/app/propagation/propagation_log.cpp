#include "propagation_log.hpp"

#include <chrono>

#include <fmt/format.h>

namespace wyr::propagation {

PropagationLog::PropagationLog(std::filesystem::path app_data_dir)
    : writer_(std::move(app_data_dir), "propagation") {}

void PropagationLog::line(std::string_view text) noexcept {
    try {
        const auto since_1970 = std::chrono::system_clock::now().time_since_epoch();
        const std::string stamp =
            since_1970.count() < 0
                ? "t+?"
                : fmt::format("t+{}s", std::chrono::duration_cast<std::chrono::seconds>(since_1970).count());
        const std::string entry = fmt::format("[{}] {}", stamp, text);
        std::lock_guard lock(mutex_);
        writer_.write_line(entry);
    } catch (...) {
        // The prediction goes on without its line.
    }
}

}  // namespace wyr::propagation
