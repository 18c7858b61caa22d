// Checks on any answer of an online service that every reader ends with records or nothing,
// never a crash: the records keep to their rules (a call, a receiver, one entry per band name),
// a text read from UTF-8 stays UTF-8, and the page's JSON of them can always be written.

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "confirmations.hpp"
#include "psk_reports.hpp"
#include "service_http.hpp"
#include "solar.hpp"
#include "wyr/utf8.hpp"
#include "wyr/wire/services/confirmations.hpp"
#include "wyr/wire/services/psk_reports.hpp"
#include "wyr/wire/services/qslmaster_reply.hpp"
#include "wyr/wire/services/service_text.hpp"
#include "wyr/wire/services/solar_data.hpp"
#include "wyr/wire/services/xml_text.hpp"

using namespace wyr::wire::services;

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

void confirmations(std::string_view text) {
    wyr::Json list = wyr::Json::array();
    for (const ConfirmationRecord& record : parse_confirmations(text)) {
        require(!record.call.empty());
        for (const std::string* field : {&record.call, &record.band, &record.mode, &record.gridsquare,
                                         &record.state, &record.country, &record.qso_date, &record.qsl_rcvd})
            require(wyr::is_valid_utf8(*field));
        list.push_back(wyr::services::confirmed_qso_json(record));
    }
    (void)list.dump();
}

void solar(std::string_view text) {
    const auto data = parse_solar_xml(text);
    require(data.has_value() == (text.find("<solardata>") != std::string_view::npos));
    if (!data) return;
    std::set<std::string> names;
    for (const SolarBand& band : data->bands) require(names.insert(band.name).second);
    (void)wyr::services::solar_json(*data).dump();
}

void psk(std::string_view text) {
    const auto reports = parse_psk_reports(text);
    for (const PskReport& report : reports) require(!report.receiver.empty());
    (void)wyr::services::psk_json(reports).dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string raw(reinterpret_cast<const char*>(data), size);
    // As every body reaches the readers: UTF-8, each broken byte replaced.
    const std::string text = wyr::services::read_body_text(raw);
    confirmations(text);
    solar(text);
    psk(text);
    (void)check_lotw_answer(text);
    if (const auto link = eqsl_adi_link(text)) require(link->size() < text.size());
    if (const auto id = parse_qslmaster_reply(text)) (void)wyr::Json(*id).dump();
    (void)qslmaster_error_message(text);
    (void)xml_tag_text(text, "updated");
    (void)xml_attr(text, "name");
    require(wyr::is_valid_utf8(upper_case(text)) && wyr::is_valid_utf8(lower_case(text)));
    require(trim_white_space(text).size() <= text.size());
    require(wyr::services::body_excerpt(raw).size() <= 4 * 300);
    // Raw bytes as well, for the readers that may be handed them.
    (void)parse_confirmations(raw);
    (void)parse_solar_xml(raw);
    (void)parse_psk_reports(raw);
    return 0;
}
