/*
 * Picks single values out of XML by plain text search, without parsing it: one function gives the
 * trimmed text of an element, the other the value of an attribute, and both give nothing when a
 * marker is missing.
 */
#include "wyr/wire/services/xml_text.hpp"

#include "wyr/wire/services/service_text.hpp"

namespace wyr::wire::services {

std::optional<std::string_view> xml_tag_text(std::string_view document, std::string_view name) {
    // Only the bare tag is matched, so an element written with attributes is not found.
    const std::string opening = "<" + std::string(name) + ">";
    const std::string closing = "</" + std::string(name) + ">";
    const std::size_t start = document.find(opening);
    if (start == std::string_view::npos) return std::nullopt;
    const std::size_t inside = start + opening.size();
    const std::size_t end = document.find(closing, inside);
    if (end == std::string_view::npos) return std::nullopt;
    return trim_white_space(document.substr(inside, end - inside));
}

std::optional<std::string> xml_attr(std::string_view tag, std::string_view name) {
    const std::string marker = std::string(name) + "=\"";
    const std::size_t start = tag.find(marker);
    if (start == std::string_view::npos) return std::nullopt;
    const std::size_t value = start + marker.size();
    const std::size_t end = tag.find('"', value);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(tag.substr(value, end - value));
}

}  // namespace wyr::wire::services
