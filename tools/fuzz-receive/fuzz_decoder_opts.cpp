// Checks on any JSON the page sends as decoder options that reading them never crashes, and
// that options once read and clamped give decoder settings within their bounds.

#include <cstdlib>
#include <string>

#include "decoder_opts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto json =
        nlohmann::json::parse(std::string(reinterpret_cast<const char*>(data), size), nullptr, false);
    if (json.is_discarded()) return 0;
    const auto read = wyr::read_decoder_opts(json);
    if (!read.ok()) return 0;
    const wyr::DecoderOpts opts = wyr::clamp_decoder_opts(read.value(), 4);
    if (opts.threads > 8) std::abort();
    if (!(opts.decode_at_s >= 10.0 && opts.decode_at_s <= 14.9)) std::abort();
    (void)wyr::decoder_config_from_opts(opts, 4);
    return 0;
}
