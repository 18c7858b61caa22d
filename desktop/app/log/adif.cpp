/*
 * Turns contacts into ADIF text and keeps the running log file that grows one record at a time. A
 * record is built field by field, and an empty value leaves no field behind; the export puts such
 * records, read from the database, under the header. Appending first sees to it that the file and
 * its header exist, then notes the file's length, writes and syncs, and on failure cuts the file
 * back to that length.
 */
#include "adif.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <iterator>

#include "applog.hpp"
#include "files.hpp"
#include "text_case.hpp"
#include "utc_date.hpp"

namespace wyr::log {
namespace fs = std::filesystem;
namespace {

// The record's form of a field: followed by one space.
void append_adif_field(std::string& out, std::string_view name, std::string_view value) {
    // Callers pass optional values unconditionally and rely on this to drop the absent ones.
    if (value.empty()) return;
    fmt::format_to(std::back_inserter(out), "<{}:{}>{} ", name, value.size(), value);
}

std::string adif_date(const UtcDateTime& t) {
    return fmt::format("{:04}{:02}{:02}", t.year, t.month, t.day);
}
std::string adif_time(const UtcDateTime& t) {
    return fmt::format("{:02}{:02}{:02}", t.hour, t.minute, t.second);
}

Result<> append_all(int fd, std::string_view bytes) {
    if (write_all(fd, bytes)) return success();
    return Result<>::failure(ErrorCode::io, errno_text(errno));
}

// Whether the file's last byte ends a line (an empty file counts as ending one).
bool ends_a_line(int fd, off_t size) {
    // Without this check an empty file would be read at offset -1.
    if (size == 0) return true;
    char last = '\n';
    // A failed read counts as a line's end, so no extra line feed is added then.
    return ::pread(fd, &last, 1, size - 1) != 1 || last == '\n';
}

}  // namespace

std::string adif_field(std::string_view name, std::string_view value) {
    if (value.empty()) return {};
    return fmt::format("<{}:{}>{}", name, value.size(), value);
}

AdifMode adif_mode(std::string_view log_mode) {
    const std::string upper = upper_case(log_mode);
    if (upper == "FT4") return {"MFSK", "FT4"};
    // The comparison ignores case: "usb" gives SSB with the submode USB, while a mode that matches
    // nothing keeps the case it came in.
    if (upper == "USB" || upper == "LSB") return {"SSB", upper};
    return {std::string(log_mode), {}};
}

std::string adif_record(const QsoDto& q) {
    std::string out;
    const UtcDateTime on = utc_date_time(q.time_ms);
    append_adif_field(out, "CALL", q.call);
    append_adif_field(out, "QSO_DATE", adif_date(on));
    append_adif_field(out, "TIME_ON", adif_time(on));
    if (q.time_off_ms) {
        const UtcDateTime off = utc_date_time(*q.time_off_ms);
        append_adif_field(out, "QSO_DATE_OFF", adif_date(off));
        append_adif_field(out, "TIME_OFF", adif_time(off));
    }
    append_adif_field(out, "BAND", q.band);
    // Six decimals of a MHz keep whole Hz: 14074000 becomes 14.074000. Zero or less writes no
    // field.
    if (q.freq_hz > 0)
        append_adif_field(out, "FREQ", fmt::format("{:.6f}", static_cast<double>(q.freq_hz) / 1e6));
    const AdifMode mode = adif_mode(q.mode);
    append_adif_field(out, "MODE", mode.mode);
    append_adif_field(out, "SUBMODE", mode.submode);
    append_adif_field(out, "RST_SENT", q.rst_sent);
    append_adif_field(out, "RST_RCVD", q.rst_rcvd);
    append_adif_field(out, "GRIDSQUARE", q.grid);
    append_adif_field(out, "STATION_CALLSIGN", q.my_call);
    append_adif_field(out, "MY_GRIDSQUARE", q.my_grid);
    append_adif_field(out, "COMMENT", q.comment);
    out += "<EOR>";
    return out;
}

std::string adif_file_text(std::span<const QsoDto> qsos) {
    std::string text(kAdifHeader);
    for (const QsoDto& qso : qsos) {
        text += adif_record(qso);
        text += '\n';
    }
    return text;
}

Result<AdifExport> export_adif(Database& db) {
    WYR_TRY(auto prepared,
            db.prepare(fmt::format("SELECT {} FROM qso_log ORDER BY time_ms, id", kQsoValueColumns)));
    Statement query = std::move(prepared);
    WYR_TRY(const auto read, read_qso_rows(query, /*with_id=*/false));
    return AdifExport{adif_file_text(read.rows), read.skipped};
}

Result<fs::path> adif_log_path(const std::optional<std::string>& dir) {
    auto folder = given_or_default_folder(dir ? trim_white_space(*dir) : std::string_view(), app_data_dir);
    if (!folder.ok()) return folder;
    const fs::path file = folder.value() / kAdifLogFileName;
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        if (auto created = write_file(file, kAdifHeader, /*append=*/true); !created.ok()) {
            return created.error();
        }
    }
    return file;
}

Result<fs::path> append_to_adif_log(std::string_view record, const std::optional<std::string>& dir,
                                    const AppendBytes& append) {
    WYR_TRY(const fs::path path, adif_log_path(dir));
    // Opened for reading too, because the last byte is looked at before the append. O_CREAT is not
    // needed: adif_log_path has just seen to it that the file exists.
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0) return Result<fs::path>::failure(ErrorCode::io, errno_text(errno));
    struct stat before {};
    if (::fstat(fd, &before) != 0) {
        // close may overwrite errno, so it is saved first.
        const int error = errno;
        ::close(fd);
        return Result<fs::path>::failure(ErrorCode::io, errno_text(error));
    }
    // After a file ending in "<EOR>" without a line feed, the line feed goes into the same buffer
    // as the record, so a cut back removes both.
    std::string line = ends_a_line(fd, before.st_size) ? "" : "\n";
    line += trim_white_space(record);
    line += '\n';
    Result<> written = append ? append(fd, line) : append_all(fd, line);
    // Bytes that were written but could not be synced count as a failed append and are cut off
    // like a partial write.
    if (written.ok() && ::fsync(fd) != 0) written = Result<>::failure(ErrorCode::io, errno_text(errno));
    // Whatever part of the line reached the file goes again, so the next record starts clean.
    if (!written.ok() && ::ftruncate(fd, before.st_size) != 0) {
        // This second failure is only logged; the caller still gets the append's own error.
        program_log_line("log", fmt::format("the ADIF log could not be cut back after a failed append: {}",
                                            errno_text(errno)));
    }
    ::close(fd);
    if (!written.ok()) return written.error();
    return path;
}

}  // namespace wyr::log
