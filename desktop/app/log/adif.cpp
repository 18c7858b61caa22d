#include "adif.hpp"

#include <fmt/format.h>
#include <iterator>

#include "files.hpp"
#include "qso_record.hpp"
#include "text_case.hpp"
#include "utc_date.hpp"

namespace wyr::log {
namespace fs = std::filesystem;
namespace {

// The export's form of a field: followed by one space.
void append_adif_field(std::string& out, std::string_view name, std::string_view value) {
    if (value.empty()) return;
    fmt::format_to(std::back_inserter(out), "<{}:{}>{} ", name, value.size(), value);
}

void append_record(std::string& out, const QsoDto& q) {
    const UtcDateTime t = utc_date_time(q.time_ms);
    append_adif_field(out, "CALL", q.call);
    append_adif_field(out, "QSO_DATE", fmt::format("{:04}{:02}{:02}", t.year, t.month, t.day));
    append_adif_field(out, "TIME_ON", fmt::format("{:02}{:02}{:02}", t.hour, t.minute, t.second));
    append_adif_field(out, "BAND", q.band);
    if (q.freq_hz > 0)
        append_adif_field(out, "FREQ", fmt::format("{:.6f}", static_cast<double>(q.freq_hz) / 1e6));
    append_adif_field(out, "MODE", q.mode);
    append_adif_field(out, "RST_SENT", q.rst_sent);
    append_adif_field(out, "RST_RCVD", q.rst_rcvd);
    append_adif_field(out, "GRIDSQUARE", q.grid);
    append_adif_field(out, "STATION_CALLSIGN", q.my_call);
    append_adif_field(out, "MY_GRIDSQUARE", q.my_grid);
    append_adif_field(out, "COMMENT", q.comment);
    out += "<EOR>\n";
}

}  // namespace

std::string adif_field(std::string_view name, std::string_view value) {
    if (value.empty()) return {};
    return fmt::format("<{}:{}>{}", name, value.size(), value);
}

Result<AdifExport> export_adif(Database& db) {
    WYR_TRY(auto prepared,
            db.prepare(fmt::format("SELECT {} FROM qso_log ORDER BY time_ms, id", kQsoValueColumns)));
    Statement query = std::move(prepared);
    WYR_TRY(const auto read, read_qso_rows(query, /*with_id=*/false));
    AdifExport exported{std::string(kAdifExportHeader), read.skipped};
    for (const QsoDto& qso : read.rows) append_record(exported.text, qso);
    return exported;
}

Result<fs::path> adif_log_path(const std::optional<std::string>& dir) {
    auto folder = given_or_default_folder(dir ? trim_white_space(*dir) : std::string_view(), app_data_dir);
    if (!folder.ok()) return folder;
    const fs::path file = folder.value() / kAdifLogFileName;
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        if (auto created = write_file(file, kAdifLogHeader, /*append=*/true); !created.ok()) {
            return created.error();
        }
    }
    return file;
}

Result<fs::path> append_to_adif_log(std::string_view record, const std::optional<std::string>& dir) {
    auto path = adif_log_path(dir);
    if (!path.ok()) return path;
    std::string line(trim_white_space(record));
    line += '\n';
    if (auto appended = write_file(path.value(), line, /*append=*/true); !appended.ok())
        return appended.error();
    return path;
}

}  // namespace wyr::log
