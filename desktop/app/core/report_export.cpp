#include "report_export.hpp"

#include <fmt/format.h>

#include <ctime>

#include "applog.hpp"
#include "corrected_clock.hpp"
#include "files.hpp"
#include "wyr/tickets.hpp"

namespace wyr {

std::string diagnostics_log_text(std::string_view settings_summary, std::string_view rig_text) {
    const std::string log = redact_text(read_program_log_tail(300), {});
    return fmt::format(
        "decoder 1.3.10 diagnostic log\nSent by the user to the developer. Contains radio and program "
        "settings, "
        "frequencies and counts only (no password, no contact data). The program log at the end has "
        "passwords, "
        "keys and email addresses removed.\nTimes are UTC.\n\nSettings:\n{}\n\nLog:\n{}\n\nProgram log (last "
        "300 "
        "lines):\n{}\n",
        settings_summary, rig_text, log);
}

std::string report_file_name(std::string_view stem, std::int64_t unix_ms) {
    const std::time_t seconds = static_cast<std::time_t>((unix_ms < 0 ? 0 : unix_ms) / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    return fmt::format("{}_{:02}{:02}{:02}_{:02}{:02}{:02}.txt", stem, utc.tm_year % 100, utc.tm_mon + 1,
                       utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

Result<std::filesystem::path> export_text_file(std::string_view stem, std::string_view text,
                                               FileManager& files) {
    WYR_TRY(const auto folder, shared_documents_dir());
    const std::filesystem::path file = folder / report_file_name(stem, corrected_now_ms());
    if (auto written = write_file_atomically(file, text); !written.ok()) return written.error();
    if (auto opened = files.open_file(file); !opened.ok()) return opened.error();
    return file;
}

}  // namespace wyr
