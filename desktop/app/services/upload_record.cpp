/*
 * Builds the upload's ADIF record by appending one tag after another to a string, and reads the
 * contact for it from a command's arguments. Only the band and the frequency need a decision; the
 * other values go to adif_field as they are or as formatted UTC time.
 */
#include "upload_record.hpp"

#include <fmt/format.h>

#include "adif.hpp"
#include "utc_date.hpp"
#include "wyr/wire/services/service_text.hpp"

namespace wyr::services {

std::string qso_json_to_adif(const log::QsoDto& qso, AdifFlavour flavour) {
    using log::adif_field;
    const log::UtcDateTime t = log::utc_date_time(qso.time_ms);
    const std::string band = flavour == AdifFlavour::qrz ? wire::services::upper_case(qso.band)
                                                         : wire::services::lower_case(qso.band);
    std::string record;
    record += adif_field("station_callsign", qso.my_call);
    record += adif_field("call", qso.call);
    record += adif_field("mode", qso.mode);
    record += adif_field("band", band);
    // Zero and negative values mean no frequency. Six decimals of a megahertz keep single hertz:
    // 7'074'123 gives 7.074123.
    if (qso.freq_hz > 0)
        record += adif_field("freq", fmt::format("{:.6f}", static_cast<double>(qso.freq_hz) / 1e6));
    // Zero padding keeps the date at eight digits and the time at six, so 00:20:00 is written
    // 002000.
    record += adif_field("qso_date", fmt::format("{:04}{:02}{:02}", t.year, t.month, t.day));
    record += adif_field("time_on", fmt::format("{:02}{:02}{:02}", t.hour, t.minute, t.second));
    record += adif_field("rst_sent", qso.rst_sent);
    record += adif_field("rst_rcvd", qso.rst_rcvd);
    record += adif_field("gridsquare", qso.grid);
    record += adif_field("my_gridsquare", qso.my_grid);
    record += adif_field("comment", qso.comment);
    record += "<eor>";
    return record;
}

log::QsoDto upload_qso(const contract::Member& qso) {
    return log::read_qso_dto(qso);
}

}  // namespace wyr::services
