#pragma once
// The little XML the services' readers need, read as text: no entities decoded, no nesting.
#include <optional>
#include <string>
#include <string_view>

namespace wyr::wire::services {

// The trimmed text between the first "<name>" of `document` and the first "</name>" behind
// it, as a view into the document; nothing without both. An opening tag with attributes or
// blanks is not "<name>".
std::optional<std::string_view> xml_tag_text(std::string_view document, std::string_view name);

// The value of `name="..."` in the text of one tag, unchanged; nothing without it. Values in
// single quotes are not read.
std::optional<std::string> xml_attr(std::string_view tag, std::string_view name);

}  // namespace wyr::wire::services
