// Checks on any file that the WAV reader never crashes, that the data chunk it finds lies
// inside the input and that every sample it gives is finite.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "qv/wav.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto chunks = qv::walk_wav_chunks(bytes);
    if (const auto* found = std::get_if<qv::WavChunks>(&chunks)) {
        const std::uint8_t* begin = found->data.data();
        if (!found->data.empty() && (begin < data || begin + found->data.size() > data + size)) std::abort();
    }
    const auto decoded = qv::decode_wav_12k(bytes);
    if (const auto* samples = std::get_if<std::vector<float>>(&decoded))
        for (const float s : *samples)
            if (!std::isfinite(s)) std::abort();
    return 0;
}
