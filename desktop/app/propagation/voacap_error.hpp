#pragma once
// The failures of one propagation prediction and the sentences the operator is shown for them.
#include <chrono>
#include <string_view>

#include "wyr/result.hpp"

namespace wyr::propagation {

enum class VoacapErrorKind { prepare_data, locate, field_too_long, engine_failed, timeout, read_output };

// The kind's sentence with `detail` in its place, as an Error with the code that fits it.
Error voacap_error(VoacapErrorKind kind, std::string_view detail);
// The time-out's sentence, naming the limit in whole seconds (rounded up).
Error voacap_timeout(std::chrono::milliseconds limit);

}  // namespace wyr::propagation
