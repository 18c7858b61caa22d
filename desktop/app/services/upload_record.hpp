#pragma once
// The one ADIF record an upload sends (QRZ Logbook, QSL Master), and the contact it is made of.
#include <string>

#include "command_contract.hpp"
#include "qso_record.hpp"

namespace wyr::services {

// The two uploads differ only in the band's letter case: upper for QRZ, lower for QSL Master.
enum class AdifFlavour { qrz, qslmaster };

// station_callsign, call, mode, band, freq (MHz, six decimals; left out for no frequency, as the
// log's own ADIF does), qso_date, time_on, rst_sent, rst_rcvd, gridsquare, my_gridsquare and
// comment, empty ones left out, then "<eor>"; nothing between them.
std::string qso_json_to_adif(const log::QsoDto& qso, AdifFlavour flavour);

// svc_upload's contact: every key of a QsoDto required.
log::QsoDto upload_qso(const contract::Member& qso);

}  // namespace wyr::services
