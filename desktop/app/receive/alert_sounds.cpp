/*
 * Builds the samples of an alert's sound. A sound name picks a constant tone table, the tones are
 * added into one mono buffer at kToneRate, and the gain and the rate change are separate steps
 * left to the caller. Nothing here keeps state between calls.
 */
#include "alert_sounds.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace wyr {
namespace {

constexpr double kTailS = 0.15;
constexpr double kAttackPerS = 400.0;
// Time constants within a tone's length: at its end the decay has reached exp(-3), about 5 % of
// full level, so the cut there is hardly heard.
constexpr double kDecayConstants = 3.0;
constexpr double kShortestDecayS = 0.05;

constexpr std::array kRise{Tone{660, 0, 0.14, 0.8}, Tone{880, 0.12, 0.14, 0.8}, Tone{1174.7, 0.24, 0.3, 0.8}};
constexpr std::array kBlip{Tone{1000, 0, 0.07, 0.6}};
constexpr std::array kFanfare{Tone{523.3, 0, 0.16, 0.8}, Tone{659.3, 0.14, 0.16, 0.8},
                              Tone{784, 0.28, 0.16, 0.8}, Tone{1046.5, 0.42, 0.5, 0.9}};
constexpr std::array kChime{Tone{880, 0, 0.22, 0.8}, Tone{1318.5, 0.18, 0.4, 0.8}};
constexpr std::array kAlarm{Tone{1200, 0, 0.15, 0.8}, Tone{800, 0.15, 0.15, 0.8}, Tone{1200, 0.3, 0.15, 0.8},
                            Tone{800, 0.45, 0.15, 0.8}};
constexpr std::array kBeep{Tone{1046.5, 0, 0.45, 0.8}};

}  // namespace

// The spans point at constants with static lifetime, so a caller may keep them. Names match
// exactly, and "none", "file" and "" would get the beep too, so they must be dealt with before the
// call.
std::span<const Tone> alert_tones(std::string_view sound) {
    if (sound == "rise") return kRise;
    if (sound == "blip") return kBlip;
    if (sound == "fanfare") return kFanfare;
    if (sound == "chime") return kChime;
    if (sound == "alarm") return kAlarm;
    return kBeep;
}

std::vector<float> synthesise_tones(std::span<const Tone> tones) {
    double end = 0.0;
    for (const Tone& tone : tones) end = std::max(end, tone.start_s + tone.length_s);
    // Sized by the tone that ends last, not the last in the list; blip gives (0.07 + 0.15) ×
    // 44100, about 9702 samples.
    std::vector<float> buffer(static_cast<std::size_t>(std::floor((end + kTailS) * kToneRate)), 0.0f);
    for (const Tone& tone : tones) {
        const auto first = static_cast<std::size_t>(std::floor(tone.start_s * kToneRate));
        const auto count = static_cast<std::size_t>(std::floor(tone.length_s * kToneRate));
        const double decay_s = std::max(tone.length_s, kShortestDecayS);
        for (std::size_t i = 0; i < count && first + i < buffer.size(); ++i) {
            const double t = static_cast<double>(i) / kToneRate;
            const double decay = std::exp(-t * kDecayConstants / decay_s);
            // Starts at 0 and passes 95 % after 7.5 ms, which avoids a click at the onset.
            const double attack = 1.0 - std::exp(-kAttackPerS * t);
            const double phase = 2.0 * std::numbers::pi * tone.freq_hz * t;
            const double wave = 0.8 * std::sin(phase) + 0.15 * std::sin(2.0 * phase);
            // Added, not assigned, because tones may overlap: the second tone of rise starts at
            // 0.12 s while the first lasts until 0.14 s.
            buffer[first + i] += static_cast<float>(decay * attack * wave * tone.amplitude);
        }
    }
    return buffer;
}

double alert_gain(double volume) {
    // Written as a negation so that NaN also gives silence.
    if (!(volume > 0.0)) return 0.0;
    return std::pow(std::min(volume, 100.0) / 100.0, 1.5);
}

std::vector<float> stretch_to_rate(std::vector<float> samples, std::uint32_t from_hz, std::uint32_t to_hz) {
    if (from_hz == to_hz || samples.empty() || from_hz == 0 || to_hz == 0) return samples;
    // Input samples per output sample: 44100 to 48000 Hz gives 0.91875, so output 1 is about 8 %
    // of input 0 and 92 % of input 1.
    const double ratio = static_cast<double>(from_hz) / to_hz;
    const std::size_t n = samples.size();
    const auto out_n = static_cast<std::size_t>(std::floor(static_cast<double>(n) / ratio));
    std::vector<float> out(out_n);
    for (std::size_t j = 0; j < out_n; ++j) {
        const double x = static_cast<double>(j) * ratio;
        const auto i0 = std::min(static_cast<std::size_t>(x), n - 1);
        // Past the last input sample there is no neighbour, so that sample is repeated instead of
        // reading beyond the end.
        const std::size_t i1 = std::min(i0 + 1, n - 1);
        const double frac = x - std::floor(x);
        out[j] = static_cast<float>(samples[i0] + (samples[i1] - samples[i0]) * frac);
    }
    return out;
}

}  // namespace wyr
