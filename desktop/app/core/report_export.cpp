/*
 * Builds the two log reports as plain strings and saves a report text under a name no other file
 * has. Redaction happens while a report is built; the saving step writes its text exactly as
 * given, so a caller passes text that is already redacted. The time stamp in a file name comes
 * from the corrected clock and has a resolution of one second, which is why the saving step also
 * has to cope with a name already in use.
 */
#include "report_export.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <ctime>
#include <limits>
#include <system_error>

#include "applog.hpp"
#include "corrected_clock.hpp"
#include "files.hpp"
#include "wyr/redact.hpp"

namespace wyr {
namespace fs = std::filesystem;
namespace {

// Redacted with every secret the program knows of, so a password that reached a section in
// plain words, or under a name no keyword catches, is still removed.
std::string redacted(std::string_view text) {
    const auto secrets = known_secrets();
    return redact_text(text, *secrets);
}

// Creates the file only when no file of that name exists; EEXIST tells the caller to try
// another name. A write that fails removes what it began.
Result<> write_new_file(const fs::path& file, std::string_view text, bool& taken) {
    taken = false;
    // O_EXCL makes the check for an existing file and its creation one step, so two exports in the
    // same second cannot both get the name.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        taken = errno == EEXIST;
        return Result<>::failure(ErrorCode::io, std::generic_category().message(errno));
    }
    const bool written = write_all(fd, text);
    // Copied before close, which may set errno itself.
    const int write_error = errno;
    const bool closed = ::close(fd) == 0;
    if (written && closed) return success();
    ::unlink(file.c_str());
    return Result<>::failure(ErrorCode::io, std::generic_category().message(written ? errno : write_error));
}

}  // namespace

std::string diagnostics_log_text(std::string_view settings_summary, std::string_view rig_text) {
    // The program log is redacted as one text, apart from the two sections passed in.
    const std::string log = redacted(read_program_log_tail(300));
    return fmt::format(
        "decoder 1.3.10 diagnostic log\nSent by the user to the developer. Contains radio and program "
        "settings, frequencies and counts only (no password, no contact data). The program log at the end has "
        "passwords, keys and email addresses removed.\nTimes are UTC.\n\nSettings:\n{}\n\nLog:\n{}\n\nProgram "
        "log (last 300 lines):\n{}\n",
        redacted(settings_summary), redacted(rig_text), log);
}

std::optional<std::string> build_crash_log_text() {
    // The largest count stands for the whole log instead of a last part of it.
    const std::string log = read_program_log_tail(std::numeric_limits<std::size_t>::max());
    if (log.find_first_not_of(" \t\n\v\f\r") == std::string::npos) return std::nullopt;
    return fmt::format(
        "decoder 1.3.10 program log (crash log)\nSent by the user to the developer. Times are UTC. Passwords, "
        "keys, email addresses and similar are removed.\nLook for lines marked [panic], and for a gap before a "
        "line marked [app] start.\n\n{}\n",
        redacted(log));
}

std::string utc_file_stamp(std::int64_t unix_ms) {
    // A time before 1970 counts as 0 and milliseconds are cut off: 1734200000123 gives
    // "241214_181320".
    const std::time_t seconds = static_cast<std::time_t>((unix_ms < 0 ? 0 : unix_ms) / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    return fmt::format("{:02}{:02}{:02}_{:02}{:02}{:02}", utc.tm_year % 100, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec);
}

std::string report_file_name(std::string_view stem, std::int64_t unix_ms) {
    return fmt::format("{}_{}.txt", stem, utc_file_stamp(unix_ms));
}

Result<fs::path> export_text_file(std::string_view stem, std::string_view text, FileManager& files) {
    WYR_TRY(const auto folder, shared_documents_dir());
    // Stamped once, so every numbered attempt shares one base name even if the second changes
    // meanwhile.
    const std::string base = fmt::format("{}_{}", stem, utc_file_stamp(corrected_now_ms()));
    fs::path file;
    for (int n = 1;; ++n) {
        file = folder / (n == 1 ? base + ".txt" : fmt::format("{}_{}.txt", base, n));
        bool taken = false;
        const auto written = write_new_file(file, text, taken);
        if (written.ok()) break;
        // Only a name in use leads to another attempt, up to the suffix "_1000"; a full disk or a
        // refused folder ends the export at once.
        if (!taken || n >= 1000) return written.error();
    }
    // The file is complete by now, so a failure to open it is only logged and the path is still
    // answered.
    if (auto opened = files.open_file(file); !opened.ok())
        program_log_line("app", fmt::format("{} was saved but could not be opened: {}", file.string(),
                                            opened.error().text));
    return file;
}

}  // namespace wyr
