#pragma once
// Reports the operator sends to the developer: the diagnostic log text, and the saving of a
// report text into the shared documents folder, opened for the operator to look at.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "file_manager.hpp"
#include "wyr/result.hpp"

namespace wyr {

// The diagnostic log: the fixed header, the settings summary, the rig's text and the program
// log's last 300 lines, each section redacted, the program's known secrets included.
std::string diagnostics_log_text(std::string_view settings_summary, std::string_view rig_text);

// The crash log: the fixed header and the whole program log (every generation, oldest first),
// redacted; none when the log holds nothing but white space.
std::optional<std::string> build_crash_log_text();

inline constexpr std::string_view kNoProgramLog = "There is no program log yet.";

// YYMMDD_HHMMSS of the corrected UTC clock's `unix_ms`.
std::string utc_file_stamp(std::int64_t unix_ms);

// "{stem}_{YYMMDD}_{HHMMSS}.txt" of the corrected UTC clock's `unix_ms`.
std::string report_file_name(std::string_view stem, std::int64_t unix_ms);

// Writes `text` as report_file_name(stem, now) into shared_documents_dir() and opens it. An
// earlier export of the same second is kept: the new one is numbered ("..._2.txt"). Answers the
// file's path once it is written, even when it could not be opened (that is logged). Fails
// with the folder's or the write's text.
Result<std::filesystem::path> export_text_file(std::string_view stem, std::string_view text,
                                               FileManager& files = desktop_file_manager());

}  // namespace wyr
