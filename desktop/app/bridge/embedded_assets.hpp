#pragma once
// The front end's built files, gzip-compressed and compiled into the program.
#include <cstddef>
#include <span>
#include <string_view>

namespace wyr {

struct EmbeddedFile {
    std::string_view path;  // as requested, e.g. "/index.html", "/assets/index-abc.js"
    std::span<const unsigned char> gzip;
};

// Defined by the source generated from the front end's build output.
std::span<const EmbeddedFile> embedded_files();

// The file served for a request path ("/" is the page itself); nullptr when there is none.
const EmbeddedFile* find_embedded_file(std::string_view request_path);

// Content-Type by file extension; unknown kinds are sent as plain bytes.
std::string_view content_type_for(std::string_view path);

}  // namespace wyr
