#pragma once
// The page's contest logs, kept by the program in "contest_logs.json" so that a weekend's log
// survives a cleared or failing browser storage. The page owns the content; the file only has
// to hold one JSON value and be replaced whole, never half written.
#include <optional>
#include <string>

#include "wyr/result.hpp"

namespace wyr::log {

inline constexpr const char* kContestLogsFile = "contest_logs.json";

// The stored text, or none before the first save; an unreadable file is moved aside and
// counts as none.
Result<std::optional<std::string>> load_contest_logs();

// Replaces the file atomically with `text`, which must be a JSON object.
Result<> save_contest_logs(const std::string& text);

}  // namespace wyr::log
