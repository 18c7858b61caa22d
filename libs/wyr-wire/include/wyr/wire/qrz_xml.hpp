#pragma once
// The QRZ XML callsign service's answers as text: a login's session key, a callsign record, or
// the service's Error, sorted by what the caller does next. The requests are desktop/app's.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace wyr::wire {

// One callsign record. Texts are as the service sent them, entities included.
struct QrzLookupResult {
    std::string call;
    std::optional<std::string> name;
    std::optional<std::string> address;
    std::optional<std::string> country;
    std::optional<std::string> grid;
    std::optional<double> lat;
    std::optional<double> lon;
    std::optional<std::string> image_url;
};

// Every key always present; an absent value, or a position that is not finite, is null.
nlohmann::json to_json(const QrzLookupResult& record);

namespace qrz_xml {
struct LoggedIn {
    std::string key;
};
struct Found {
    QrzLookupResult record;
};
// The service refused the session key (or calls something invalid): log in again once.
struct SessionRefused {
    std::string error;
};
// Anything else, as the sentence the user reads.
struct Failed {
    std::string text;
};
}  // namespace qrz_xml

using QrzXmlAnswer = std::variant<qrz_xml::LoggedIn, qrz_xml::Found, qrz_xml::SessionRefused, qrz_xml::Failed>;

// What the answer says. An Error element wins over a key or a record; `callsign` only fills the
// not-found text (a login passes the empty text).
QrzXmlAnswer parse_qrz_xml(std::string_view answer, std::string_view callsign);

}  // namespace wyr::wire
