#pragma once
// ADIF written by the back end, the program's one writer of it: the whole log as one export
// text, the record of a logged contact (the running ADIF log, the WSJT-X Logged ADIF datagram
// and the plain forward all carry that text), and the running ADIF log file itself.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qso_record.hpp"
#include "sqlite_db.hpp"
#include "wyr/result.hpp"

namespace wyr::log {

// The one header of every ADIF file the program writes; the blank line ends it.
inline constexpr std::string_view kAdifHeader =
    "WYR Decoder ADIF log\n<ADIF_VER:5>3.1.4\n<PROGRAMID:11>WYR Decoder\n<EOH>\n\n";
inline constexpr std::string_view kAdifLogFileName = "quorvane_decoder.adi";

// "<{name}:{length}>{value}", or nothing for an empty value; the length counts the value's
// UTF-8 bytes, as ADIF readers count.
std::string adif_field(std::string_view name, std::string_view value);

// ADIF's MODE and SUBMODE of a mode as the log names it: FT4 is MFSK with the submode FT4, USB
// and LSB are SSB with their sideband as the submode; other modes have no submode.
struct AdifMode {
    std::string mode;
    std::string submode;
};
AdifMode adif_mode(std::string_view log_mode);

// One contact's record, ending in "<EOR>" without a line break. TIME_ON is the contact's
// start; QSO_DATE_OFF and TIME_OFF are written when its end is known.
std::string adif_record(const QsoDto& qso);

// The header and one record per contact, each on a line of its own.
std::string adif_file_text(std::span<const QsoDto> qsos);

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

// Writes bytes at the end of an open file: the whole of them or a failure (errno's text).
using AppendBytes = std::function<Result<>(int fd, std::string_view bytes)>;

// Appends one record (trimmed) and a line feed to the running ADIF log, on a line of its own
// even when the file ends inside a line; answers its path. A failed append (a full disk)
// cuts the file back to its length before, so no torn record stays for the next to join.
Result<std::filesystem::path> append_to_adif_log(std::string_view record,
                                                 const std::optional<std::string>& dir,
                                                 const AppendBytes& append = {});

}  // namespace wyr::log
