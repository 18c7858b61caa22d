#pragma once
// A block of audio made from a fuzzer's input: a length of at least `minimum` samples (so that
// the search runs at all), the input's own samples tiled over it, and optionally a real signal
// laid under them at an offset the input picks, so that decoding is reached with any damage.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <limits>
#include <vector>

namespace wyr::fuzz {

inline std::vector<float> fuzz_block(FuzzedDataProvider& input, std::size_t minimum, std::size_t extra,
                                     const std::vector<float>& signal) {
    const std::size_t length = minimum + input.ConsumeIntegralInRange<std::size_t>(0, extra);
    const bool with_signal = input.ConsumeBool();
    const std::size_t offset = input.ConsumeIntegralInRange<std::size_t>(0, length);
    const float gain = input.ConsumeFloatingPointInRange<float>(-4.0f, 4.0f);
    const int kind = input.ConsumeIntegralInRange<int>(0, 2);  // 16-bit samples, floats, sparse damage
    const auto bytes = input.ConsumeRemainingBytes<std::uint8_t>();
    std::vector<float> block(length, 0.0f);
    if (with_signal) {
        for (std::size_t i = 0; i < signal.size() && offset + i < length; ++i) block[offset + i] = gain * signal[i];
    }
    if (bytes.empty()) return block;
    if (kind == 0) {
        for (std::size_t i = 0; i < length; ++i) {
            const std::size_t at = (2 * i) % (bytes.size() & ~std::size_t{1} ? bytes.size() & ~std::size_t{1} : 1);
            const auto raw = static_cast<std::int16_t>(bytes[at] | (at + 1 < bytes.size() ? bytes[at + 1] << 8 : 0));
            block[i] += raw / 32768.0f;
        }
    } else if (kind == 1 && bytes.size() >= sizeof(float)) {
        // Any bit pattern, NaN and infinities included.
        const std::size_t count = bytes.size() / sizeof(float);
        for (std::size_t i = 0; i < length; ++i) std::memcpy(&block[i], &bytes[(i % count) * sizeof(float)], sizeof(float));
    } else {
        // Each byte pair overwrites one sample somewhere: a signal with a few broken samples.
        for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
            const std::size_t at = (std::size_t(bytes[i]) << 16 | std::size_t(bytes[i + 1]) << 8 | bytes[i + 2]) % length;
            block[at] = bytes[i + 3] == 0xFF ? std::numeric_limits<float>::quiet_NaN() : (bytes[i + 3] - 128) / 32.0f;
        }
    }
    return block;
}

}  // namespace wyr::fuzz
