/*
 * Finds the embedded file for a request path and chooses a Content-Type from a path's extension,
 * both by a linear scan with exact, case-sensitive comparison.
 */
#include "embedded_assets.hpp"

#include <array>
#include <utility>

namespace wyr {

const EmbeddedFile* find_embedded_file(std::string_view request_path) {
    auto query = request_path.find_first_of("?#");
    // Without a "?" or "#", query is npos and substr keeps the whole text; "/index.html?v=1"
    // becomes "/index.html".
    std::string_view path = request_path.substr(0, query);
    if (path == "/") path = "/index.html";
    for (const EmbeddedFile& file : embedded_files())
        if (file.path == path) return &file;
    return nullptr;
}

std::string_view content_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kTypes{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".wasm", "application/wasm"},
    }};
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    // A dot counts only after the last slash, so "/v1.2/readme" has no extension and falls through
    // to the plain-bytes type.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        std::string_view ext = path.substr(dot);
        for (const auto& [known, type] : kTypes)
            if (known == ext) return type;
    }
    return "application/octet-stream";
}

}  // namespace wyr
