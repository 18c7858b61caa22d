#pragma once
// What an alert plays, before any device is involved: the request, the built-in tone sequences
// synthesised at 44.1 kHz, the loudness of a volume setting and the change to a device's rate.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wyr {

// One alert: a sound first, then spoken text, on one output.
struct AlertReq {
    std::optional<std::string> device;  // none or blank: the default output
    std::string sound;                  // "none"/"" nothing, "file" the WAV file, else a tone sequence
    std::optional<std::string> file;
    std::optional<std::string> speak;  // none or blank: nothing spoken
    double volume = 0.0;               // percent
    std::optional<std::int32_t> rate;  // speech rate -10 .. 10
    std::optional<std::string> voice;  // none or empty: the default voice
};

inline constexpr std::uint32_t kToneRate = 44100;

struct Tone {
    double freq_hz;
    double start_s;
    double length_s;
    double amplitude;
};

// The tones of a built-in sound: "rise", "blip", "fanfare", "chime", "alarm", and one beep for
// any other name.
std::span<const Tone> alert_tones(std::string_view sound);

// The sequence at 44.1 kHz with a short silent tail: each tone rises fast and decays over its
// length, with a little of its second harmonic.
std::vector<float> synthesise_tones(std::span<const Tone> tones);

// (volume / 100)^1.5 with the volume held to 0 .. 100: loudness that follows the slider.
double alert_gain(double volume);

// The samples at `to_hz` by linear interpolation: floor(n × to / from) of them.
std::vector<float> stretch_to_rate(std::vector<float> samples, std::uint32_t from_hz, std::uint32_t to_hz);

}  // namespace wyr
