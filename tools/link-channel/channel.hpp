#pragma once
// A seeded HF channel for the data link's curves: two-path Watterson fading (ITU-R F.1487),
// a carrier offset, a sample-clock error and white noise at an SNR in 2500 Hz, all at 12 kHz.
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace wyr::link::channel {

enum class Fading { None, Moderate, Disturbed };

// Differential delay and Doppler spread (two sigma of the Gaussian Doppler spectrum).
struct FadingProfile {
    double delay_s = 0.0;
    double doppler_hz = 0.0;
};
FadingProfile fading_profile(Fading fading);
std::optional<Fading> fading_from_name(std::string_view name);
std::string_view fading_name(Fading fading);

struct ChannelSpec {
    double snr_db = INFINITY;  // no noise when infinite
    double offset_hz = 0.0;    // positive: heard higher than sent
    double clock_ppm = 0.0;    // positive: the receiver's clock runs fast
    Fading fading = Fading::None;
    std::uint64_t seed = 1;
};

// The signal after `lead` samples of silence and followed by `tail` more, through the channel.
// The SNR refers to the signal's mean power over its own length, before fading.
std::vector<float> apply_channel(std::span<const float> signal, const ChannelSpec& spec, std::size_t lead,
                                 std::size_t tail);

}  // namespace wyr::link::channel
