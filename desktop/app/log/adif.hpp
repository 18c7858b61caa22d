#pragma once
// ADIF written by the back end: the whole log as one export text, and the running ADIF log
// file that every logged contact is appended to as a copy the user always has.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "sqlite_db.hpp"
#include "wyr/result.hpp"

namespace wyr::log {

inline constexpr std::string_view kAdifExportHeader =
    "Quorvane Decoder log\n<adif_ver:5>3.1.0\n<programid:16>Quorvane Decoder\n<eoh>\n";
inline constexpr std::string_view kAdifLogHeader =
    "WYR Decoder ADIF log\n<ADIF_VER:5>3.1.4\n<PROGRAMID:11>WYR Decoder\n<EOH>\n\n";
inline constexpr std::string_view kAdifLogFileName = "quorvane_decoder.adi";

// "<{name}:{length}>{value}", or nothing for an empty value; the length counts the value's
// UTF-8 bytes, as ADIF readers count.
std::string adif_field(std::string_view name, std::string_view value);

struct AdifExport {
    std::string text;
    // Rows that could not be read as contacts and are missing from the text.
    std::int64_t skipped = 0;
};

// Every contact, oldest first (ties by identity). A failure while reading fails the export.
Result<AdifExport> export_adif(Database& db);

// The running ADIF log in `dir` (trimmed; blank or none: the application data folder),
// created with its folder and header when missing; an existing file is never changed here.
Result<std::filesystem::path> adif_log_path(const std::optional<std::string>& dir);

// Appends one record (trimmed) and a line feed to the running ADIF log; answers its path.
Result<std::filesystem::path> append_to_adif_log(std::string_view record,
                                                 const std::optional<std::string>& dir);

}  // namespace wyr::log
