#include "wyr/wire/qrz_xml.hpp"

#include <charconv>
#include <cmath>

#include "wyr/wire/unicode_text.hpp"

namespace wyr::wire {
namespace {

// The text between the first "<name>" and the next "</name>", trimmed; an opening tag with
// attributes is not "<name>", and entities stay as sent.
std::optional<std::string> tag_text(std::string_view xml, std::string_view name) {
    const std::string open = "<" + std::string(name) + ">";
    const std::string close = "</" + std::string(name) + ">";
    const std::size_t start = xml.find(open);
    if (start == std::string_view::npos) return std::nullopt;
    const std::size_t from = start + open.size();
    const std::size_t end = xml.find(close, from);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(trim_unicode(xml.substr(from, end - from)));
}

std::optional<std::string> joined(const std::optional<std::string>& a, const std::optional<std::string>& b,
                                  std::string_view between) {
    if (a && b) return *a + std::string(between) + *b;
    return a ? a : b;
}

// A decimal number filling the whole text, as the service writes positions.
std::optional<double> decimal(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string_view digits = *text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

QrzLookupResult record_of(std::string_view xml) {
    QrzLookupResult r;
    r.call = *tag_text(xml, "call");
    r.name = joined(tag_text(xml, "fname"), tag_text(xml, "name"), " ");
    r.country = tag_text(xml, "country");
    r.address = joined(tag_text(xml, "addr2"), r.country, ", ");
    r.grid = tag_text(xml, "grid");
    r.lat = decimal(tag_text(xml, "lat"));
    r.lon = decimal(tag_text(xml, "lon"));
    r.image_url = tag_text(xml, "image");
    return r;
}

nlohmann::json optional_json(const auto& value) {
    if (!value) return nullptr;
    return *value;
}

nlohmann::json position_json(const std::optional<double>& value) {
    if (!value || !std::isfinite(*value)) return nullptr;
    return *value;
}

}  // namespace

nlohmann::json to_json(const QrzLookupResult& record) {
    nlohmann::json out;
    out["call"] = record.call;
    out["name"] = optional_json(record.name);
    out["address"] = optional_json(record.address);
    out["country"] = optional_json(record.country);
    out["grid"] = optional_json(record.grid);
    out["lat"] = position_json(record.lat);
    out["lon"] = position_json(record.lon);
    out["image_url"] = optional_json(record.image_url);
    return out;
}

QrzXmlAnswer parse_qrz_xml(std::string_view answer, std::string_view callsign) {
    if (const auto error = tag_text(answer, "Error")) {
        // The service's error words are ASCII, so folding ASCII letters finds them as full
        // lower-casing would.
        const std::string low = ascii_lower(*error);
        if (low.find("not found") != std::string::npos) {
            return qrz_xml::Failed{std::string(callsign) + " was not found on QRZ"};
        }
        if (low.find("subscription") != std::string::npos) {
            return qrz_xml::Failed{"QRZ says: " + *error +
                                   ". This usually means the account has no active XML Data subscription "
                                   "(separate from the Logbook API key)."};
        }
        if (low.find("session") != std::string::npos || low.find("invalid") != std::string::npos) {
            return qrz_xml::SessionRefused{*error};
        }
        return qrz_xml::Failed{"QRZ says: " + *error};
    }
    if (tag_text(answer, "call")) return qrz_xml::Found{record_of(answer)};
    if (const auto key = tag_text(answer, "Key"); key && !key->empty()) return qrz_xml::LoggedIn{*key};
    return qrz_xml::Failed{"Unexpected answer from the QRZ XML service"};
}

}  // namespace wyr::wire
