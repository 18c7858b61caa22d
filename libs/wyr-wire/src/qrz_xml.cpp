/*
 * Sorts an answer from the QRZ XML service into one of four outcomes: a found record, a session
 * key, a refused session or a failure. parse_qrz_xml decides by which tags are present, and
 * record_of then gathers the fields, leaving absent ones empty. to_json writes such a record out
 * with null in place of each empty field.
 */
#include "wyr/wire/qrz_xml.hpp"

#include <charconv>
#include <cmath>

#include "wyr/wire/services/service_text.hpp"
#include "wyr/wire/services/xml_text.hpp"

namespace wyr::wire {
namespace {

// Entities stay as sent: the texts are the service's own.
std::optional<std::string> tag_text(std::string_view xml, std::string_view name) {
    const auto text = services::xml_tag_text(xml, name);
    if (!text) return std::nullopt;
    return std::string(*text);
}

std::optional<std::string> joined(const std::optional<std::string>& a, const std::optional<std::string>& b,
                                  std::string_view between) {
    // The separator appears only between two present parts: "Oslo" and "Norway" give "Oslo,
    // Norway", while "Norway" alone stays as it is. Two absent parts give nullopt.
    if (a && b) return *a + std::string(between) + *b;
    return a ? a : b;
}

// A decimal number filling the whole text, as the service writes positions.
std::optional<double> decimal(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string_view digits = *text;
    // std::from_chars rejects a leading "+", so it is removed. It does accept "nan" and "inf",
    // which is why position_json tests again.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

QrzLookupResult record_of(std::string_view xml) {
    QrzLookupResult r;
    // Dereferenced without a test: the caller must already have found a "call" tag.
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
    // JSON has no way to write NaN or infinity, so these become null like a missing position.
    if (!value || !std::isfinite(*value)) return nullptr;
    return *value;
}

}  // namespace

// Every key is written even when its value is absent, so readers can rely on the full set.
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
    // An error outranks any other tag in the answer. Its text is matched in lower case and the
    // first matching phrase decides, so the order of these tests matters.
    if (const auto error = tag_text(answer, "Error")) {
        const std::string low = services::lower_case(*error);
        if (low.find("not found") != std::string::npos) {
            return qrz_xml::Failed{std::string(callsign) + " was not found on QRZ"};
        }
        if (low.find("subscription") != std::string::npos) {
            return qrz_xml::Failed{"QRZ says: " + *error +
                                   ". This usually means the account has no active XML Data subscription "
                                   "(separate from the Logbook API key)."};
        }
        // Reported apart from Failed so the caller can tell a refused session from a lookup that
        // failed.
        if (low.find("session") != std::string::npos || low.find("invalid") != std::string::npos) {
            return qrz_xml::SessionRefused{*error};
        }
        return qrz_xml::Failed{"QRZ says: " + *error};
    }
    // Tested before the key, so an answer holding both a record and a session key counts as a
    // found record.
    if (tag_text(answer, "call")) return qrz_xml::Found{record_of(answer)};
    // An empty Key tag is no login and falls through to the failure below.
    if (const auto key = tag_text(answer, "Key"); key && !key->empty()) return qrz_xml::LoggedIn{*key};
    return qrz_xml::Failed{"Unexpected answer from the QRZ XML service"};
}

}  // namespace wyr::wire
