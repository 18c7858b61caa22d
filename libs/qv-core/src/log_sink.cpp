/*
 * Passes log lines to a caller's sink, offers one that writes to stderr, and reads the diagnostic
 * switches from the environment.
 */
#include "qv/log_sink.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qv {

void write_line(const LogSink& sink, std::string_view line) noexcept {
    if (!sink) return;
    try {
        sink(line);
    } catch (...) {}
}

LogSink stderr_log_sink() {
    return [](std::string_view line) {
        std::string text(line);
        text += '\n';
        std::fputs(text.c_str(), stderr);
    };
}

const DecodeDiagnostics& diagnostics_from_environment() {
    // Read once, on the first call; a variable set to nothing still counts as set.
    static const DecodeDiagnostics diagnostics{std::getenv("QV_CANDSTATS") != nullptr,
                                               std::getenv("QV_JOINT_DEBUG") != nullptr};
    return diagnostics;
}

}  // namespace qv
