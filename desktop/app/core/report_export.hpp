#pragma once
// Reports the operator sends to the developer: the diagnostic log text, and the saving of a
// report text into the shared documents folder, opened for the operator to look at.
#include <filesystem>
#include <string>
#include <string_view>

#include "file_manager.hpp"
#include "wyr/result.hpp"

namespace wyr {

// The diagnostic log: the fixed header, the settings summary as given, the rig's text (already
// redacted by its maker) and the program log's last 300 lines, redacted.
std::string diagnostics_log_text(std::string_view settings_summary, std::string_view rig_text);

// "{stem}_{YYMMDD}_{HHMMSS}.txt" of the corrected UTC clock's `unix_ms`.
std::string report_file_name(std::string_view stem, std::int64_t unix_ms);

// Writes `text` as report_file_name(stem, now) into shared_documents_dir(), replacing a file of
// that name, then opens it. Answers its path; fails with the folder's, the write's or the
// opener's text (in the last case the file is written).
Result<std::filesystem::path> export_text_file(std::string_view stem, std::string_view text,
                                               FileManager& files = desktop_file_manager());

}  // namespace wyr
