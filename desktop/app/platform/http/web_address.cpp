/*
 * Reads and resolves URLs with libcurl's URL parser, so that they are judged by the same rules
 * curl uses to connect. Each call parses into a handle of its own, and a parse or a needed part
 * that fails gives none.
 */
#include "web_address.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace wyr::http {
namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

std::optional<std::string> part(const UrlHandle& handle, CURLUPart which, unsigned int flags) {
    char* text = nullptr;
    // On success curl allocates `text`, which must go back through curl_free once it is copied.
    if (curl_url_get(handle.get(), which, &text, flags) != CURLUE_OK) return std::nullopt;
    std::string value(text);
    curl_free(text);
    return value;
}

}  // namespace

std::string ascii_lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char may hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::optional<Origin> origin_of(std::string_view url) {
    const UrlHandle handle(curl_url(), curl_url_cleanup);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    const auto scheme = part(handle, CURLUPART_SCHEME, 0);
    const auto host = part(handle, CURLUPART_HOST, 0);
    // With this flag a URL without a port yields its scheme's default, so `https` with no port
    // equals an explicit 443.
    const auto port = part(handle, CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) return std::nullopt;
    return Origin{ascii_lower(*scheme), ascii_lower(*host), *port};
}

std::optional<std::string> resolve_link(std::string_view base, std::string_view link) {
    const UrlHandle handle(curl_url(), curl_url_cleanup);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, std::string(base).c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    // Set on a handle that holds the base, a relative URL is resolved against it.
    if (curl_url_set(handle.get(), CURLUPART_URL, std::string(link).c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    return part(handle, CURLUPART_URL, 0);
}

}  // namespace wyr::http
