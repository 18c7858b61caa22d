/*
 * Inflates a whole gzip stream held in memory into a string, collecting the output in 16 KiB
 * pieces.
 */
#include "gzip_text.hpp"

#include <array>

#include <zlib.h>

namespace wyr::remote {

std::optional<std::string> gunzip(std::span<const unsigned char> data) {
    z_stream z{};
    // 16: expect the gzip wrapper, not a bare zlib stream.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    std::string out;
    std::array<char, 16384> chunk{};
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk.data());
        z.avail_out = static_cast<uInt>(chunk.size());
        rc = inflate(&z, Z_NO_FLUSH);
        // avail_out is the room inflate left unused: 16284 of 16384 left means 100 bytes to
        // append.
        out.append(chunk.data(), chunk.size() - z.avail_out);
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

}  // namespace wyr::remote
