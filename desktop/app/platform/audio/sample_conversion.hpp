#pragma once
// Device sample formats to and from the program's 32-bit float samples (full scale -1..1),
// and the reduction of interleaved frames to one channel. Pure functions, safe in audio
// callbacks (nothing allocates except downmix_to_mono).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace wyr {

enum class SampleFormat { f32, i16, u16 };

// In: x / 32768 (after subtracting 32768 for unsigned).
float sample_from_i16(std::int16_t x);
float sample_from_u16(std::uint16_t x);
// Out: s × 32767 (plus 32768 for unsigned), clamped and truncated toward zero, in 32-bit float.
std::int16_t sample_to_i16(float s);
std::uint16_t sample_to_u16(float s);

// Which channel of a frame is used: the selection text is compared exactly ("right": the
// second, "mix": the mean of all, anything else: the first); a one-channel frame is used as
// it stands. The caller lower-cases the operator's choice.
enum class ChannelChoice { first, second, mix };
ChannelChoice channel_choice(std::string_view selection);

// One value per frame of `interleaved` (channels ≥ 1); a trailing partial frame counts as a
// frame. Writes into `out`, which must hold frame_count(interleaved.size(), channels) values.
void downmix_into(std::span<const float> interleaved, std::size_t channels, ChannelChoice choice,
                  std::span<float> out);
std::size_t frame_count(std::size_t values, std::size_t channels);
std::vector<float> downmix_to_mono(std::span<const float> interleaved, std::size_t channels,
                                   std::string_view selection);

}  // namespace wyr
