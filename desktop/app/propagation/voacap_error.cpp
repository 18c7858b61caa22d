/*
 * Turns each kind of failure into the sentence the operator reads and the error code callers can
 * test. The detail is inserted as it comes, so callers must pass text fit to be shown; for a
 * time-out it is the number of seconds, which voacap_timeout works out.
 */
#include "voacap_error.hpp"

#include <fmt/format.h>

namespace wyr::propagation {

Error voacap_error(VoacapErrorKind kind, std::string_view detail) {
    switch (kind) {
        case VoacapErrorKind::prepare_data:
            return {ErrorCode::io, fmt::format("could not prepare the VOACAP data directory: {}", detail)};
        case VoacapErrorKind::locate:
            return {ErrorCode::not_found,
                    fmt::format("could not locate the bundled VOACAP engine or its data: {}", detail)};
        case VoacapErrorKind::field_too_long:
            // The only kind blamed on the caller's input; the others stand for something missing
            // or failing on this machine.
            return {ErrorCode::invalid_argument,
                    fmt::format("a field is too long for the VOACAP input format: {}", detail)};
        case VoacapErrorKind::engine_failed:
            return {ErrorCode::io, fmt::format("the VOACAP engine failed: {}", detail)};
        case VoacapErrorKind::timeout:
            return {
                ErrorCode::io,
                fmt::format("the VOACAP engine didn't respond for {} seconds and was stopped. This usually "
                            "means it hit an unexpected input prompt rather than computing \u2014 try again, "
                            "or with a smaller grid size.",
                            detail)};
        case VoacapErrorKind::read_output:
            return {ErrorCode::io, fmt::format("could not read the VOACAP prediction output: {}", detail)};
    }
    // Reached only with a value outside the enumeration, since every kind returns above.
    return {ErrorCode::internal, std::string(detail)};
}

Error voacap_timeout(std::chrono::milliseconds limit) {
    // 1500 ms gives 2 and 400 ms gives 1, so a short limit never reads as 0 seconds.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(limit).count();
    return voacap_error(VoacapErrorKind::timeout, std::to_string(seconds));
}

}  // namespace wyr::propagation
