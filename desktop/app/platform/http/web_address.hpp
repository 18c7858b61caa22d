#pragma once
// Web addresses as the HTTPS client and its callers judge them: where one leads, and a link
// of a page resolved against the page's own address.
#include <optional>
#include <string>
#include <string_view>

namespace wyr::http {

// Where a URL leads (scheme and host lower case, the port filled in): a credential may go on
// only while this stays the same.
struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
    bool operator==(const Origin&) const = default;
};

// None for a text that is no absolute URL.
std::optional<Origin> origin_of(std::string_view url);

// Header names, schemes and host names compare without regard to ASCII case.
std::string ascii_lower(std::string text);

// `link` as a browser follows it from the page at `base` (absolute, or relative to the page's
// folder or host); none when either cannot be read.
std::optional<std::string> resolve_link(std::string_view base, std::string_view link);

}  // namespace wyr::http
