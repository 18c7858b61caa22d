/*
 * Converts single samples between integer formats and float, and reduces interleaved frames to one
 * channel. The two output conversions share one scaling helper, and downmix_to_mono() sizes its
 * result with the same frame_count() that downmix_into() uses to bound its loop.
 */
#include "sample_conversion.hpp"

#include <algorithm>
#include <cmath>

namespace wyr {
namespace {

// Out-of-range values clip; a NaN, which has no place on the scale, plays as silence.
float scaled_for_output(float s, float offset, float low, float high) {
    if (std::isnan(s)) return offset;
    // Clamping comes before the callers' integer casts, because casting a float outside the
    // target's range is undefined. For 16-bit signed output, 1.5 scales to 49150.5 and becomes
    // 32767, while -1.0 gives -32767, so -32768 is reached only by input below -1.
    return std::clamp(s * 32767.0f + offset, low, high);
}

}  // namespace

float sample_from_i16(std::int16_t x) {
    return static_cast<float>(x) / 32768.0f;
}

float sample_from_u16(std::uint16_t x) {
    return static_cast<float>(static_cast<int>(x) - 32768) / 32768.0f;
}

std::int16_t sample_to_i16(float s) {
    return static_cast<std::int16_t>(scaled_for_output(s, 0.0f, -32768.0f, 32767.0f));
}

std::uint16_t sample_to_u16(float s) {
    return static_cast<std::uint16_t>(scaled_for_output(s, 32768.0f, 0.0f, 65535.0f));
}

ChannelChoice channel_choice(std::string_view selection) {
    if (selection == "right") return ChannelChoice::second;
    if (selection == "mix") return ChannelChoice::mix;
    return ChannelChoice::first;
}

std::size_t frame_count(std::size_t values, std::size_t channels) {
    channels = std::max<std::size_t>(channels, 1);
    // Rounds up: 5 values in 2 channels make (5 + 1) / 2 = 3 frames, the last holding one value.
    return (values + channels - 1) / channels;
}

void downmix_into(std::span<const float> interleaved, std::size_t channels, ChannelChoice choice,
                  std::span<float> out) {
    channels = std::max<std::size_t>(channels, 1);
    const std::size_t frames = std::min(frame_count(interleaved.size(), channels), out.size());
    for (std::size_t f = 0; f < frames; ++f) {
        // The last frame may be short: it is reduced from the values it has.
        const auto frame =
            interleaved.subspan(f * channels, std::min(channels, interleaved.size() - f * channels));
        // Because the frame count is rounded up from the values present, even a partial frame has
        // this first value, which also serves when the second channel is missing.
        float value = frame[0];
        if (frame.size() > 1 && choice == ChannelChoice::second) {
            value = frame[1];
        } else if (frame.size() > 1 && choice == ChannelChoice::mix) {
            float sum = 0.0f;
            for (float s : frame) sum += s;
            value = sum / static_cast<float>(frame.size());
        }
        out[f] = value;
    }
}

std::vector<float> downmix_to_mono(std::span<const float> interleaved, std::size_t channels,
                                   std::string_view selection) {
    std::vector<float> mono(frame_count(interleaved.size(), channels));
    downmix_into(interleaved, channels, channel_choice(selection), mono);
    return mono;
}

}  // namespace wyr
